// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/CliText.h"
#include "cli/ExportCommand.h"

#ifndef KINOQ_LOCALEDIR
#define KINOQ_LOCALEDIR "/usr/local/share/locale"
#endif

namespace {

// Writes straight to the descriptor: a failure (a closed pipe, with SIGPIPE ignored) shows.
TTextSink Sink(int fd) {
  return [fd](std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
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
  InstallSignalHandlers();
  UseLanguage(LocaleDir());
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunExportCommand(args, Sink(STDOUT_FILENO), Sink(STDERR_FILENO),
                          ::isatty(STDERR_FILENO) == 1);
}
