/* The trivial programs that bench/run_bench.py starts beside kinoquad-export --version: one that
 * prints a line, and (LOADS_JPEG) one that also loads libjpeg, as every program that decodes a
 * JPEG with the system's library does. Both are built as the project's programs are. */
#include <stdio.h>

#ifdef LOADS_JPEG
#include <jpeglib.h>
#endif

int main(void) {
#ifdef LOADS_JPEG
  struct jpeg_error_mgr err;
  jpeg_std_error(&err);
#endif
  puts("trivial 1.0");
  return 0;
}
