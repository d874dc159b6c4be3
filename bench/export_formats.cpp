// One sheet through the export road in one format, as a program to time from bench/run_formats.py:
//   export_formats SHEET.jpg FOLDER bmp|png|gif|webp [DELAY_MS [QUALITY]]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "export/FrameExport.h"
#include "messages/Messages.h"
#include "picture/JpegImage.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SHEET FOLDER bmp|png|gif|webp [DELAY_MS [QUALITY]]\n", argv[0]);
    return 2;
  }
  const TFormatInfo* format = FindFormat(argv[3]);
  if (!format) {
    std::fprintf(stderr, "unknown format: %s\n", argv[3]);
    return 2;
  }
  TAnimationSettings settings;
  if (argc > 4) settings.FrameDelayMs = std::atoi(argv[4]);
  if (argc > 5) settings.Quality = std::atoi(argv[5]);
  try {
    TJPEGImage image;
    image.LoadFromFile(argv[1]);
    TBitmap sheet;
    image.DecodeTo(sheet, DeepDisplayBits);
    WriteExport(sheet, LayoutForWidth(sheet.Width()), argv[2], format->Format, settings);
  } catch (...) {
    std::fprintf(stderr, "%s\n", ErrorMessage(std::current_exception()).c_str());
    return 1;
  }
  return 0;
}
