// kinoquad-export's command line: options, the plan of which sheet goes where, and the run
// that exports the sheets in parallel and reports in the order of the arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ExportSheet.h"

// Exit statuses; a run stopped by signal N exits with 128 + N.
inline constexpr int ExitWritten = 0;  // every sheet was written
inline constexpr int ExitFailed = 1;   // a sheet failed, or a report could not be printed
inline constexpr int ExitUsage = 2;    // the command line cannot be run

// A command line that cannot be run; nothing has been written. what() says why, in the user's
// language.
class EUsageError : public std::runtime_error {
 public:
  // english is one of kinoquad-export's own texts: translated, then args put in.
  explicit EUsageError(const char* english, const std::vector<std::string>& args = {});
  // Lines already in the user's language.
  explicit EUsageError(const std::string& text) : std::runtime_error(text) {}
};

struct TExportOptions {
  bool Help = false;
  bool Version = false;
  std::string OutputFolder;  // empty: the current folder
  int Jobs = 0;              // 0: one per processor
  TExportSettings Settings;
  std::uint64_t Memory = 0;  // for the sheets under way together; 0: SystemMemoryLimit()
  std::vector<std::string> Sheets;
};

// Reads the arguments (without the program's name) with getopt_long: options and sheets may
// come in any order, "--" ends the options. Throws EUsageError.
TExportOptions ParseArguments(const std::vector<std::string>& args);

struct TSheetJob {
  std::string Sheet;   // as given
  std::string Folder;  // where its export goes
};

// One sheet goes into the output folder itself; several go each into a sub-folder named after
// the sheet's file name without its extension. A name that would not make a folder inside the
// output folder ("", ".", "..", standard input) gives "sheet-N" instead, N the sheet's place
// among the sheets (from 1). Throws EUsageError, naming them, when two sheets would share a
// sub-folder, and when standard input is named twice.
std::vector<TSheetJob> PlanSheets(const std::vector<std::string>& sheets,
                                  const std::string& outputFolder);

// Where the program's text goes; false when it could not be written. Not an ostream: setting up
// the standard streams costs a short-lived program about a third of a millisecond, a tenth of a
// small sheet's export.
using TTextSink = std::function<bool(std::string_view)>;

// The whole program: returns the exit status. Help and version go to out, everything else to
// err; the progress line is drawn only when err is a terminal and there are several sheets.
// Once a stop signal has come (InstallSignalHandlers) or a report could not be written, no new
// sheet starts; those under way are finished.
int RunExportCommand(const std::vector<std::string>& args, const TTextSink& out,
                     const TTextSink& err, bool errIsTerminal);

// INT, TERM and HUP stop the run as said above (a second one ends the program at once); PIPE
// and XFSZ are ignored, so that a closed pipe or the file size limit fails a write instead.
void InstallSignalHandlers();
