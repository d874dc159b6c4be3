// TJPEGImage: a JPEG file held in memory, decoded through libjpeg into a TBitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/Uninitialised.h"

struct jpeg_decompress_struct;

// The depth that a decode into display pixels assumes where there is no screen to ask: colour
// sheets then decode to 24 bits.
inline constexpr int DeepDisplayBits = 24;

// Bytes a file may hold beyond twice its pixels' worth: markers (Exif, colour profiles,
// thumbnails). No JPEG usefully holds more; a larger file is padding and is not read.
inline constexpr std::uint64_t MarkerAllowance = 8 << 20;

// A file's bytes as read: read straight into, never zeroed first.
using TFileBytes = std::vector<std::uint8_t, TUninitialisedAllocator<std::uint8_t>>;

class TJPEGImage;
// Called by a load once the header is read and before the rest of the file is: the picture as
// far as it is loaded (its header's values and FileSize() set, Data() the first bytes only).
using TLoadHook = std::function<void(const TJPEGImage& header)>;

class TDecompressor;
class TDescriptor;

// How much of a file a load reads: all of it (the windows, which may decode it again and again),
// or the header, leaving the rest to be read as one decode asks for it (kinoquad-export, which
// decodes a sheet once and no further than its frames need).
enum class TBodyRead { Whole, AsDecoded };

class TJPEGImage {
 public:
  TJPEGImage();
  TJPEGImage(TJPEGImage&&) noexcept;
  TJPEGImage& operator=(TJPEGImage&&) noexcept;
  ~TJPEGImage();

  // Reads the file into memory and, unless it is empty, reads the header from it: first the
  // file's start, then, once the header has told the pixels, the rest up to its cap (twice the
  // raw pixels plus MarkerAllowance). A failed load keeps the picture loaded before.
  // Failures: msg::FileOpen with fileName as passed (the Detail NotRegularFile for a device, a
  // FIFO), and those of LoadFromDescriptor. With TBodyRead::AsDecoded the file stays open and
  // only its header is read here: the rest is read as the decode of HeaderForDecode asks (whose
  // failures then include msg::ReadError), and DecodeTo is not for such a picture.
  void LoadFromFile(const std::string& fileName, const TLoadHook& beforeBody = {},
                    TBodyRead body = TBodyRead::Whole);
  // The same from an open descriptor, from where it stands to its end: a regular file, whose
  // size is known, or a pipe or device (kinoquad-export's standard input), read no further than
  // the cap plus one byte. beforeBody sees, as FileSize(), the file's size, or for a stream the
  // most it may hold (the cap). Failures: msg::ReadError, EJpegError, msg::FileTooLarge (for a
  // file of known size before its body is read) and those of beforeBody.
  void LoadFromDescriptor(int fd, const TLoadHook& beforeBody = {});

  // The header's values (0 before a load and for an empty file).
  int Width() const { return width_; }
  int Height() const { return height_; }
  const TFileBytes& Data() const { return data_; }
  std::uint64_t FileSize() const { return fileSize_; }
  // The memory the file's bytes take while they are decoded: the whole file, or for a body read
  // as decoded its header's part and a block.
  std::uint64_t HeldBytes() const;

  // The memory DecodeTo(bitmap, displayBitsPerPixel) takes at its peak, the file's bytes held
  // here included: libjpeg's buffers (LibraryMemory) and the bitmap. Read from the header alone,
  // before decoding; 0 for an empty file. Failures: the refusals of DecodeTo that the header
  // shows (CMYK, too large).
  std::uint64_t DecodeMemory(int displayBitsPerPixel) const;

  // The header as libjpeg read it, for estimates from it: estimate is called with it and what it
  // returns is returned (0 for an empty file, without a call). The header is the load's own
  // while no decode has taken it, else read again.
  using THeaderEstimate = std::function<std::uint64_t(const jpeg_decompress_struct& header)>;
  std::uint64_t FromHeader(const THeaderEstimate& estimate) const;

  // A decompressor over Data() that has read the header, for a decode to go on from: the one the
  // load read the header with, the first time (a decompressor serves one decode), else a new
  // one (std::logic_error for a body read as decoded). Failures: those of reading the header.
  std::unique_ptr<TDecompressor> HeaderForDecode();

  // Decodes the kept bytes at full size: 24-bit BGR, or 8-bit with the library's colour map
  // (at most 236 colours) when the output is grayscale or displayBitsPerPixel (the depth of the
  // screen the sheet is shown on: bits per pixel times planes) is 8 or less.
  // Failures: EJpegError with the library's msg_code, and EKinoqError for pictures the
  // program cannot hold (CMYK, too large); std::logic_error for a body read as decoded.
  void DecodeTo(TBitmap& bitmap, int displayBitsPerPixel) const;

 private:
  // The load from fd, which holds `known` bytes from where it stands (nullopt for a stream);
  // with a file to leave the body in (AsDecoded), that file is handed to the header's
  // decompressor when its size is known and there is more of it than was read.
  void Load(int fd, std::optional<std::uint64_t> known, const TLoadHook& beforeBody,
            std::unique_ptr<TDescriptor>* leaveBodyIn);
  // Keeps the decompressor that has read the header, and the header's values.
  void TakeHeader(std::unique_ptr<TDecompressor> header);

  TFileBytes data_;
  // The load's decompressor, stopped after the header, until a decode takes it.
  std::unique_ptr<TDecompressor> header_;
  std::uint64_t fileSize_ = 0;
  bool bodyLeft_ = false;  // Data() holds the file's start only: the decode reads the rest
  int width_ = 0;
  int height_ = 0;
};
