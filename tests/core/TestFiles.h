// Helpers the core tests share: a scratch folder, whole-file reads and writes, a photo-like
// picture, the libjpeg-turbo command-line tools and their PPM/PGM output.
#pragma once

#include "TestFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

using TempDir = TTestFolder;

// An 8-bit RGB or gray picture as the PNM tools write it.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 for P6, 1 for P5
  Bytes pixels;      // rows top to bottom, R,G,B or gray
};
Pnm ReadPnm(const std::string& path);

// A deterministic photo-like RGB picture (gradients, a disc, fine noise) written as a P6 file.
void WritePhotoPpm(const std::string& path, int width, int height);

// Runs a shell command and returns its exit status (-1 when it did not exit normally).
int Run(const std::string& command);
std::string Quote(const std::string& text);

// cjpeg over the photo-like picture of the given size with the given options; returns the path.
std::string MakeJpeg(const TempDir& dir, const std::string& name, int width, int height,
                     const std::string& cjpegOptions);

// djpeg with the given options into a PNM file; returns djpeg's exit status (2 = warnings).
int Djpeg(const std::string& options, const std::string& jpeg, const std::string& pnm);

// How many file descriptors the process holds open.
int OpenDescriptors();

}  // namespace testfiles
