// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cli/CliText.h"
#include "cli/ExportCommand.h"
#include "files/SafeFile.h"
#include "process/HeapTuning.h"
#include "process/Processors.h"
#include "process/SignalPolicy.h"

#ifndef KINOQ_LOCALEDIR
#define KINOQ_LOCALEDIR "/usr/local/share/locale"
#endif

namespace {

// Writes straight to the descriptor: a failure (a closed pipe, with SIGPIPE ignored) shows.
TTextSink Sink(int fd) {
  return [fd](std::string_view text) {
    return WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
}

// The catalogues as installed beside the program (PREFIX/bin/../share/locale), so that an
// installed copy anywhere and the build tree (which lays them out the same) find theirs.
std::string LocaleDir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return KINOQ_LOCALEDIR;
  return (program.parent_path().parent_path() / "share/locale").string();
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalPolicy(TSignalEnd::AfterWorkUnderWay);
  UseLanguageWhenNeeded(LocaleDir);
  const TTextSink out = Sink(STDOUT_FILENO), err = Sink(STDERR_FILENO);
  const std::variant<TExportRun, int> prepared =
      PrepareExport(std::vector<std::string>(argv + 1, argv + argc), out, err);
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  const TExportRun& run = std::get<TExportRun>(prepared);
  if (run.Workers <= ProcessorCount()) KeepFreedMemoryForReuse();
  return RunExport(run, err, ::isatty(STDERR_FILENO) == 1);
}
