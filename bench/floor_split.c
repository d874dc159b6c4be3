/* The floor of bench/run_bench.py: one sheet's frames in a process of its own (see floor_sheet.c).
 * Usage: floor_split [--safely] SHEET.jpg FOLDER */
#include <stdio.h>
#include <string.h>

#include "floor_sheet.h"

int main(int argc, char** argv) {
  const int safely = argc == 4 && strcmp(argv[1], "--safely") == 0;
  if (argc != 3 + safely) {
    fprintf(stderr, "usage: floor_split [--safely] SHEET.jpg FOLDER\n");
    return 2;
  }
  return (safely ? FloorSplitSafely : FloorSplit)(argv[1 + safely], argv[2 + safely]);
}
