/* The floor of the benchmarks: the least a program can do to cut a sheet's sixteen frames into
 * 24-bit BMP files with libjpeg, for bench/floor_split (one sheet a process) and
 * bench/floor_batch (many sheets in one process). */
#ifndef FLOOR_SHEET_H
#define FLOOR_SHEET_H

/* Writes FOLDER/Kinoq01.bmp ... Kinoq16.bmp of the sheet, FOLDER existing. Returns 0, or 1 after
 * saying why on standard error; libjpeg's fatal errors end the process. */
int FloorSplit(const char* sheet, const char* folder);

/* The same, keeping kinoquad-export's first promise, that a file is replaced whole or not at all
 * and a sheet that fails replaces none: each file is written to a temporary file beside it, and
 * all sixteen are renamed over their names once the sheet is decoded. */
int FloorSplitSafely(const char* sheet, const char* folder);

#endif
