// TJPEGImage: a JPEG file held in memory, decoded through libjpeg into a TBitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/Bitmap.h"

struct jpeg_decompress_struct;

// The depth that a decode into display pixels assumes where there is no screen to ask: colour
// sheets then decode to 24 bits.
inline constexpr int DeepDisplayBits = 24;

// Bytes a file may hold beyond twice its pixels' worth: markers (Exif, colour profiles,
// thumbnails). No JPEG usefully holds more; a larger file is padding and is not read.
inline constexpr std::uint64_t MarkerAllowance = 8 << 20;

class TJPEGImage;
// Called by a load once the header is read and before the rest of the file is: the picture as
// far as it is loaded (its header's values and FileSize() set, Data() the first bytes only).
using TLoadHook = std::function<void(const TJPEGImage& header)>;

class TJPEGImage {
 public:
  // Reads the file into memory and, unless it is empty, reads the header from it: first the
  // file's start, then, once the header has told the pixels, the rest up to its cap (twice the
  // raw pixels plus MarkerAllowance). A failed load keeps the picture loaded before.
  // Failures: msg::FileOpen with fileName as passed, msg::ReadError, EJpegError,
  // msg::FileTooLarge (after reading no more than the cap), and those of beforeBody.
  void LoadFromFile(const std::string& fileName, const TLoadHook& beforeBody = {});
  // The same for a file's bytes already read (kinoquad-export's standard input), refused as a
  // file would be when they run past the cap. Failures: EJpegError, msg::FileTooLarge.
  void LoadFromBytes(std::vector<std::uint8_t> data);

  // The header's values (0 and false before a load and for an empty file).
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Grayscale() const { return grayscale_; }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::uint64_t FileSize() const { return fileSize_; }

  // The memory DecodeTo(bitmap, displayBitsPerPixel) takes at its peak, the file's bytes held
  // here included: libjpeg's buffers (LibraryMemory) and the bitmap. Read from the header alone,
  // before decoding; 0 for an empty file. Failures: the refusals of DecodeTo that the header
  // shows (CMYK, too large).
  std::uint64_t DecodeMemory(int displayBitsPerPixel) const;

  // Decodes the kept bytes at full size: 24-bit BGR, or 8-bit with the library's colour map
  // (at most 236 colours) when the output is grayscale or displayBitsPerPixel (the depth of the
  // screen the sheet is shown on: bits per pixel times planes) is 8 or less.
  // Failures: EJpegError with the library's msg_code, and EKinoqError for pictures the
  // program cannot hold (CMYK, too large).
  void DecodeTo(TBitmap& bitmap, int displayBitsPerPixel) const;

 private:
  // Takes the header's values from a decompressor that has read it.
  void TakeHeader(const jpeg_decompress_struct& cinfo);

  std::vector<std::uint8_t> data_;
  std::uint64_t fileSize_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool grayscale_ = false;
};
