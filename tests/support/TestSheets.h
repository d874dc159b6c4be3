// Photo-like JPEG sheets made in memory by libjpeg, for the tests and benchmarks.
#pragma once

#include <string>

#include "TestFolder.h"

struct TSheetRecipe {
  std::string Name;  // for test names: letters, digits and '_'
  int Width = 1280;
  int Height = 1024;
  bool Grayscale = false;
  bool Cmyk = false;             // four components, stored as CMYK
  bool Ycck = false;             // with Cmyk: stored as YCCK instead
  int HSample = 2, VSample = 2;  // luma sampling factors: 2x2 is 4:2:0, 1x1 is 4:4:4
  bool Progressive = false;
  // Above 0: progressive in this many scans, the DC of every component, then each AC coefficient
  // of each component in a scan of its own, refined a bit at a time (valid, but each scan a pass
  // over the picture's blocks).
  int Scans = 0;
  int RestartRows = 0;    // restart interval in MCU rows; 0 for none
  int RestartBlocks = 0;  // restart interval in MCUs (taken when RestartRows is 0); 0 for none
  int Quality = 85;
  double KeepFraction = 1.0;  // below 1: the file is cut short
  int Seed = 0;               // sheets of the same size and another seed differ everywhere
  // When set, the frame header announces this size over the data made for Width x Height.
  int AnnouncedWidth = 0, AnnouncedHeight = 0;
};

// Smooth gradients, soft blobs and noise: neighbouring blocks differ the way a photo's do, and
// no two places of the sheet look alike.
TBytes MakeSheetJpeg(const TSheetRecipe& recipe);

// Writes the sheet as folder/Name.jpg and returns that path.
std::string WriteSheetJpeg(const TTestFolder& folder, const TSheetRecipe& recipe);
