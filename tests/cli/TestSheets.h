// Photo-like JPEG sheets made in memory for the export's tests and benchmarks.
#pragma once

#include "TestFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TSheetRecipe {
  std::string Name;  // for test names: letters, digits and '_'
  int Width = 1280;
  int Height = 1024;
  bool Grayscale = false;
  bool Cmyk = false;             // four components, stored as CMYK
  int HSample = 2, VSample = 2;  // luma sampling factors: 2x2 is 4:2:0, 1x1 is 4:4:4
  bool Progressive = false;
  int RestartRows = 0;  // restart interval in MCU rows; 0 for none
  int Quality = 85;
  double KeepFraction = 1.0;  // below 1: the file is cut short
};

// Smooth gradients, soft blobs and noise: neighbouring blocks differ the way a photo's do.
std::vector<std::uint8_t> MakeSheetJpeg(const TSheetRecipe& recipe);

using TempFolder = TTestFolder;
