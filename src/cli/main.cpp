// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli/ExportCommand.h"

namespace {

TTextSink Sink(std::FILE* stream) {
  return [stream](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunExportCommand(args, Sink(stdout), Sink(stderr), ::isatty(STDERR_FILENO) == 1);
}
