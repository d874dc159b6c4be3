// kinoquad-export: cuts 16-division sheets into their frame files from the command line.
#include <iostream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "cli/ExportCommand.h"

int main(int argc, char** argv) {
  // The program lives for a few sheets: keep freed memory for the next frame instead of handing
  // it back to the system and taking page faults for it again, sixteen times a sheet.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunExportCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
