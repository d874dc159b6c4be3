// libjpeg-turbo's djpeg, the oracle for what the program decodes: its PPM or PGM output read
// back as pixels.
#pragma once

#include <cstdint>
#include <string>

#include "TestFolder.h"

// An 8-bit RGB or gray picture as djpeg writes it.
struct TPicture {
  int Width = 0;
  int Height = 0;
  int Channels = 0;  // 3 for RGB, 1 for gray
  TBytes Pixels;     // rows top to bottom, R,G,B or gray, no padding

  // 0xRRGGBB of pixel (x, y).
  std::uint32_t At(int x, int y) const;
};

struct TDjpegResult {
  int Status = -1;  // djpeg's exit status: 0, or 2 when it warned (damaged data)
  TPicture Picture;
};

// djpeg with the given options (e.g. "-colors 236") over the file, writing PNM.
TDjpegResult Djpeg(const std::string& jpegFile, const std::string& options = "");

// The same for a file djpeg must decode without a warning; throws otherwise.
TPicture DecodeWithDjpeg(const std::string& jpegFile, const std::string& options = "");
