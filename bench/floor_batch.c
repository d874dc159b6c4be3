/* The floor of a batch in bench/run_bench.py: many sheets' frames in one process, one after the
 * other (see floor_sheet.c), each into a folder named after the sheet's file name without its
 * extension, made inside FOLDER as kinoquad-export makes it. --safely keeps kinoquad-export's
 * promises (see floor_sheet.h), or one of them alone.
 * Usage: floor_batch [--safely | --temporary-files | --memory-limits] FOLDER SHEET.jpg... */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "floor_sheet.h"

int main(int argc, char** argv) {
  const int promises = FloorPromises(&argc, &argv);
  if (promises < 0 || argc < 3) {
    fprintf(stderr,
            "usage: floor_batch [--safely | --temporary-files | --memory-limits] FOLDER "
            "SHEET.jpg...\n");
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const char* slash = strrchr(argv[i], '/');
    const char* name = slash ? slash + 1 : argv[i];
    const char* dot = strrchr(name, '.');
    const int length = dot && dot != name ? (int)(dot - name) : (int)strlen(name);
    char folder[4096];
    snprintf(folder, sizeof folder, "%s/%.*s", argv[1], length, name);
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
      perror(folder);
      status = 1;
      continue;
    }
    status |= FloorSplit(argv[i], folder, promises);
  }
  return status;
}
