// The frame files: uncompressed 24-bit BMP with the 40-byte information header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/Bitmap.h"

// "Kinoq%2.2d." + extension for number (1 to 16): Kinoq01.bmp ... Kinoq16.bmp by default.
std::string FrameFileName(int number, std::string_view extension = "bmp");

// folder, then "/" unless folder is empty or already ends in "/", then name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// The path of frame file number in folder.
std::string FramePath(const std::string& folder, int number, std::string_view extension = "bmp");

// The path of the animation of the sixteen frames in folder: Kinoq. + extension.
std::string AnimationPath(const std::string& folder, std::string_view extension);

// The whole file for a 24-bit bitmap: 54 header bytes, then the rows bottom-up, each padded
// with zeros to a multiple of 4 bytes.
std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap);

// Writes a whole frame file's bytes to path, replacing any file of that name: see
// ReplaceFileContents (src/picture/SafeFile.h) for how and for the failures.
void WriteFrameBytes(const std::vector<std::uint8_t>& bytes, const std::string& path);

// Writes a 24-bit bitmap to path as WriteFrameBytes does.
// Failures: msg::FileCreate with the path as passed; msg::WriteError when a write stops short.
void SaveFrameFile(const TBitmap& bitmap, const std::string& path);
