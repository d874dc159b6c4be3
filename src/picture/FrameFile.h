// The frame files: uncompressed 24-bit BMP with the 40-byte information header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "files/SafeFile.h"
#include "picture/Bitmap.h"

// How a frame's rows lie in a bitmap: as shown (its top row first), or upside down (its bottom
// row first, as the file stores them).
enum class TRowsStored { AsShown, UpsideDown };

// A frame file's bytes as pieces (TFilePieces), read where they lie: the 54 header bytes, then
// the frame's rows bottom-up, each padded with zeros to a multiple of 4 bytes; rows that follow
// one another in memory, unpadded, are one piece. Valid while the bitmap is.
class TFrameFilePieces {
 public:
  // The file of the frame that covers rect of bitmap (24-bit; rect wholly in it), its rows stored
  // so. Throws std::logic_error for another format or a rect outside.
  TFrameFilePieces(const TBitmap& bitmap, const TSheetRect& rect,
                   TRowsStored stored = TRowsStored::AsShown);
  TFrameFilePieces(const TFrameFilePieces&) = delete;  // the first piece is its own header
  TFrameFilePieces& operator=(const TFrameFilePieces&) = delete;

  TFilePieces Pieces() const { return pieces_; }

 private:
  std::array<std::uint8_t, 54> header_{};
  std::vector<iovec> pieces_;
};

// The whole file for a 24-bit bitmap, as one block: its TFrameFilePieces joined.
std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap);

// The size of that file for a bitmap of width x height.
std::size_t FrameFileSize(int width, int height);
