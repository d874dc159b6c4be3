#include "cli/ExportCommand.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/BatchRun.h"
#include "cli/CliText.h"
#include "cli/MemoryBudget.h"
#include "cli/OptionTable.h"
#include "cli/SheetList.h"
#include "export/ExportFormats.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "process/Processors.h"
#include "process/SignalPolicy.h"
#include "terminal/QuotedName.h"

#ifndef KINOQ_VERSION
#define KINOQ_VERSION "0"
#endif

namespace {

// Refuses an output folder that names something else (a file, a device).
void CheckOutputFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (!folder.empty() && folder != StandardOutput && std::filesystem::exists(status) &&
      !std::filesystem::is_directory(status)) {
    throw EUsageError(kNotAFolder, {QuotedName(folder)});
  }
}

// Writes text to out; a failure (a full device, a closed pipe) is reported to err as GNU tools
// do, "kinoquad-export: write error: No space left on device", and gives status 1.
int Answer(const std::string& text, const TTextSink& out, const TTextSink& err) {
  if (out(text)) return ExitWritten;
  const EKinoqError failure(msg::WriteError, {}, errno);
  err(std::string(kProgram) + ": " + FailureText(std::make_exception_ptr(failure)) + "\n");
  return ExitFailed;
}

}  // namespace

std::variant<TExportRun, int> PrepareExport(const std::vector<std::string>& args,
                                            const TTextSink& out, const TTextSink& err,
                                            TTerminals terminals) {
  try {
    TExportOptions options = ParseArguments(args, terminals);
    if (options.Help) return Answer(HelpText(), out, err);
    if (options.Version) return Answer(VersionText(kProgram, KINOQ_VERSION), out, err);
    CheckOutputFolder(options.OutputFolder);
    const int processors = ProcessorCount();
    TExportRun run{{},         options.Settings, options.Jobs > 0 ? options.Jobs : processors,
                   processors, options.Memory,   options.MemoryText};
    if (options.FilesFrom) ReadSheetList(*options.FilesFrom, options.Null, options.Sheets);
    run.Jobs = PlanSheets(std::move(options.Sheets), options.OutputFolder, options.Subfolders,
                          run.Claims.get());
    run.Report = options.Quiet     ? TReport::Quiet
                 : options.Verbose ? TReport::Verbose
                                   : TReport::Usual;
    return run;
  } catch (const EUsageError& e) {
    ReportUsage(kProgram, e, err);
    return ExitUsage;
  }
}

bool DrawsProgress(bool errIsTerminal, const char* term) {
  return errIsTerminal && !(term && std::string_view(term) == "dumb");
}

namespace {

// The format's encoder opened (by asking its memory, which opens its module) before the budget
// is set from the memory there is: under an address-space limit its libraries (FFmpeg's map some
// 190 MB) are then counted as the program's rather than found missing by the encoder in the
// middle of a sheet. A module that cannot be opened is reported with each sheet, which tries
// again.
void OpenEncoderFirst(TExportFormat format) {
  try {
    FormatInfo(format).EncoderMemory(2, 2, 1, {});
  } catch (...) {
  }
}

}  // namespace

int RunExport(const TExportRun& run, const TTextSink& err, bool drawProgress) {
  TReporter reporter(err, drawProgress && run.Jobs.size() > 1, run.Jobs.size(), run.Report,
                     run.Settings.Choice.FileName);
  // As many workers as RunJobs starts.
  const int workers = static_cast<int>(std::min<std::size_t>(run.Workers, run.Jobs.size()));
  if (run.Memory == 0) OpenEncoderFirst(run.Settings.Format);
  TMemoryBudget budget(run.Memory > 0 ? run.Memory : SystemMemoryLimit(workers), run.MemoryText);
  const TRunOutcome outcome = RunJobs(run.Jobs, run.Settings, run.Workers, budget, *run.Claims,
                                      reporter, [] { return StopSignal() != 0; });
  if (const int signal = StopSignal()) return 128 + signal;
  return outcome.AllWritten && outcome.Reported ? ExitWritten : ExitFailed;
}

int RunExportCommand(const std::vector<std::string>& args, const TTextSink& out,
                     const TTextSink& err, bool drawProgress) {
  const std::variant<TExportRun, int> prepared = PrepareExport(args, out, err);
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  return RunExport(std::get<TExportRun>(prepared), err, drawProgress);
}
