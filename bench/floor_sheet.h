/* The floor of the benchmarks: the least a program can do to cut a sheet's sixteen frames into
 * 24-bit BMP files with libjpeg, for bench/floor_split (one sheet a process) and
 * bench/floor_batch (many sheets in one process). */
#ifndef FLOOR_SHEET_H
#define FLOOR_SHEET_H

/* What kinoquad-export promises beyond the least, each kept at the cost the floor pays for it. */
enum {
  /* A file is replaced whole or not at all, and a sheet that fails replaces none: each file is
   * written to a temporary file beside it, and all sixteen are renamed over their names once the
   * sheet is decoded. */
  kTemporaryFiles = 1,
  /* A sheet is refused that the memory the process may use cannot hold: the system's, the
   * control group's (and those above it) and the process's own limits, read once a process. */
  kMemoryLimits = 2,
  kEveryPromise = kTemporaryFiles | kMemoryLimits,
};

/* Writes FOLDER/Kinoq01.bmp ... Kinoq16.bmp of the sheet, FOLDER existing, keeping the promises
 * (a set of the above). Returns 0, or 1 after saying why on standard error; libjpeg's fatal
 * errors end the process. */
int FloorSplit(const char* sheet, const char* folder, int promises);

/* The promises that the options at the start of *argv ask for, those options taken off *argc and
 * *argv: --safely (every promise), --temporary-files, --memory-limits. -1 for another option. */
int FloorPromises(int* argc, char*** argv);

#endif
