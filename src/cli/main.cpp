// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cli/ExportCommand.h"
#include "process/HeapTuning.h"
#include "process/Processors.h"
#include "process/SignalPolicy.h"
#include "terminal/TerminalText.h"

#ifndef KINOQ_LOCALEDIR
#define KINOQ_LOCALEDIR "/usr/local/share/locale"
#endif

namespace {

std::string LocaleDir() {
  return LocaleDirBesideProgram(KINOQ_LOCALEDIR);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalPolicy(TSignalEnd::AfterWorkUnderWay);
  UseLanguageWhenNeeded(LocaleDir);
  const TTextSink out = DescriptorSink(STDOUT_FILENO), err = DescriptorSink(STDERR_FILENO);
  const std::variant<TExportRun, int> prepared =
      PrepareExport(std::vector<std::string>(argv + 1, argv + argc), out, err);
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  const TExportRun& run = std::get<TExportRun>(prepared);
  if (run.Workers <= ProcessorCount()) KeepFreedMemoryForReuse();
  return RunExport(run, err, DrawsProgress(::isatty(STDERR_FILENO) == 1, std::getenv("TERM")));
}
