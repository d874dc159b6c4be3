// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cli/ExportCommand.h"
#include "memory/MemoryLimit.h"
#include "process/HeapTuning.h"
#include "process/SignalPolicy.h"
#include "terminal/TerminalText.h"

int main(int argc, char** argv) {
  InstallSignalPolicy(TSignalEnd::AfterWorkUnderWay);
  UseLanguageWhenNeeded(LocaleDirBesideProgram);
  const TTextSink out = DescriptorSink(STDOUT_FILENO), err = DescriptorSink(STDERR_FILENO);
  const std::variant<TExportRun, int> prepared =
      PrepareExport(std::vector<std::string>(argv + 1, argv + argc), out, err,
                    {::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1});
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  const TExportRun& run = std::get<TExportRun>(prepared);
  const int processors = run.Processors;
  if (run.Workers <= processors) KeepFreedMemoryForReuse();
  // An arena for each processor's worker: more hold freed memory each for a sheet of their own
  // (16 workers on 2 processors peaked at 94 MB under --memory=40M, at 38 MB on 3 arenas, as
  // fast). Under an address-space limit fewer, and small stacks, as SystemMemoryLimit counts them.
  const int arenas = HeapArenasAllowed();
  LimitHeapArenas(arenas > 0 ? std::min(arenas, processors + 1) : processors + 1);
  SetThreadStackSize(WorkerStackSize);
  return RunExport(run, err, DrawsProgress(::isatty(STDERR_FILENO) == 1, std::getenv("TERM")));
}
