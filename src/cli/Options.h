// kinoquad-export's command line: its options, its exit statuses and its own texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ExportSheet.h"
#include "messages/Messages.h"
#include "terminal/TerminalText.h"

// Exit statuses; a run stopped by signal N exits with 128 + N.
inline constexpr int ExitWritten = 0;  // every sheet was written
inline constexpr int ExitFailed = 1;   // a sheet failed, or a report could not be printed
inline constexpr int ExitUsage = 2;    // the command line cannot be run

constexpr std::string_view kProgram = "kinoquad-export";

// The English texts; po/ja.po holds their Japanese. The options' own are in their table
// (cli/OptionTable.h).
constexpr const char* kNoSheet = N_("no sheet given");
constexpr const char* kNoFolder = N_("the output folder must follow %s");
constexpr const char* kNoValue = N_("a value must follow %s");
constexpr const char* kBadFormat = N_("unknown format: %s (bmp, png, gif, webp, mp4 or apng)");
constexpr const char* kBadSpeed = N_("unknown speed: %s (high or low)");
constexpr const char* kStdoutFrames =
    N_("-o - writes an animation to standard output, not %s frame files (--format gif, webp, mp4 "
       "or apng)");
constexpr const char* kStdoutSheets =
    N_("-o - writes only one sheet to standard output; %s were given");
constexpr const char* kStdoutSubfolders =
    N_("-o - writes to standard output, not into --subfolders");
constexpr const char* kStdoutTerminal =
    N_("an animation is not written to a terminal (-o -): redirect standard output");
constexpr const char* kStdinTerminal =
    N_("a sheet is not read from a terminal (-): redirect standard input");
constexpr const char* kBadFrames = N_("%s takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: %s");
constexpr const char* kFileFormat = N_("%s is a file of --format=%s, not of --format=%s");
constexpr const char* kFileFrames =
    N_("%s is one animation's file, and --format=%s writes frame files (give a folder)");
constexpr const char* kFileSheets = N_("%s is one animation's file, for one sheet; %s were given");
constexpr const char* kFileSubfolders =
    N_("%s is one animation's file, not a folder for --subfolders or --files-from");
constexpr const char* kBadMemory = N_("%s takes a size such as 512M or 2G: %s");
constexpr const char* kNotAFolder = N_("%s: not a folder (the output folder must be one)");
constexpr const char* kStdinTwice = N_("standard input (-) can be read only once");
constexpr const char* kStdinList =
    N_("the sheet - and --files-from=- cannot both read standard input");
constexpr const char* kNullWithoutList = N_("--null applies to the list of --files-from only");
constexpr const char* kQuietVerbose = N_("--quiet (-q) and --verbose (-v) exclude each other");
constexpr const char* kSameFolder = N_("%s and %s would both be written into the folder %s");
constexpr const char* kProgress = N_("exporting: %s sheets");
constexpr const char* kDamaged = N_("warning: exported from damaged data (%s)");
constexpr const char* kWarning = N_("warning: %s");
constexpr const char* kWrittenInto = N_("written into %s");
constexpr const char* kWrittenTo = N_("written to %s");
constexpr const char* kWrittenToStdout = N_("written to standard output");
constexpr const char* kWrittenCount = N_("%s sheets written, %s failed");

struct TExportOptions {
  bool Help = false;
  bool Version = false;
  std::string OutputFolder;  // empty: the current folder
  bool Subfolders = false;   // a sub-folder for a single sheet too
  int Jobs = 0;              // 0: one per processor
  TExportSettings Settings;
  std::uint64_t Memory = 0;         // for the sheets under way together; 0: SystemMemoryLimit()
  std::string MemoryText;           // Memory as given ("1K")
  std::vector<std::string> Sheets;  // those on the command line
  std::optional<std::string> FilesFrom;  // the list of more sheets
  bool Null = false;                     // the list's names end with NUL bytes
  bool Quiet = false;                    // errors only
  bool Verbose = false;                  // a line for each sheet written, and the count at the end
};

// Which of standard input and output are terminals, as the program finds them (isatty).
struct TTerminals {
  bool Input = false;
  bool Output = false;
};

// Reads the arguments (without the program's name) with getopt_long: options and sheets may
// come in any order, "--" ends the options. -o NAME.EXT, EXT an animation's extension
// (AnimationOfFileName) and NAME.EXT no folder, is that animation's file: OutputFolder holds its
// folder and Settings.Choice.FileName its name, its format the extension's unless --format says
// (and agrees). Throws EUsageError, also for an animation to standard output that is a terminal
// and a sheet from standard input that is one. The list of --files-from is not read here
// (cli/SheetList.h).
TExportOptions ParseArguments(const std::vector<std::string>& args, TTerminals terminals = {});
