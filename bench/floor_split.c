/* The floor of bench/run_bench.py: one sheet's frames in a process of its own (see floor_sheet.c).
 * Usage: floor_split [--safely | --temporary-files | --memory-limits] SHEET.jpg FOLDER */
#include <stdio.h>

#include "floor_sheet.h"

int main(int argc, char** argv) {
  const int promises = FloorPromises(&argc, &argv);
  if (promises < 0 || argc != 3) {
    fprintf(stderr,
            "usage: floor_split [--safely | --temporary-files | --memory-limits] SHEET.jpg "
            "FOLDER\n");
    return 2;
  }
  return FloorSplit(argv[1], argv[2], promises);
}
