// The frame files: uncompressed 24-bit BMP with the 40-byte information header.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"

// The whole file for a 24-bit bitmap: 54 header bytes, then the rows bottom-up, each padded
// with zeros to a multiple of 4 bytes.
std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap);

// The size of that file for a bitmap of width x height.
std::size_t FrameFileSize(int width, int height);
