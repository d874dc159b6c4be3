// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/ExportCommand.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunExportCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
