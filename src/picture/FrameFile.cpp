#include "picture/FrameFile.h"

#include <stdexcept>

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The 14-byte file header and the 40-byte information header: each field's offset.
enum THeaderField : std::size_t {
  kFileType = 0,      // 2 bytes: "BM"
  kFileSize = 2,      // 4
  kReserved1 = 6,     // 2
  kReserved2 = 8,     // 2
  kPixelOffset = 10,  // 4: where the rows start
  kInfoSize = 14,     // 4: the information header's size
  kWidth = 18,        // 4
  kHeight = 22,       // 4: positive, rows bottom-up
  kPlanes = 26,       // 2
  kBitCount = 28,     // 2
  kCompression = 30,  // 4
  kImageSize = 34,    // 4: the rows' bytes
  kXPelsPerMeter = 38,
  kYPelsPerMeter = 42,
  kColorsUsed = 46,
  kColorsImportant = 50,
  kHeaderSize = 54,
};
constexpr std::uint32_t kInfoHeaderSize = kHeaderSize - kInfoSize;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

}  // namespace

std::size_t FrameFileSize(int width, int height) {
  return kHeaderSize + TBitmap::ImageSize(width, height, TPixelFormat::pf24bit);
}

TFrameFilePieces::TFrameFilePieces(const TBitmap& bitmap, const TSheetRect& rect,
                                   TRowsStored stored) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    throw std::logic_error("TFrameFilePieces: the bitmap is not 24-bit");
  }
  if (!rect.Within(bitmap.Width(), bitmap.Height()) || rect.Right <= rect.Left ||
      rect.Bottom <= rect.Top) {
    throw std::logic_error("TFrameFilePieces: the frame does not lie in the bitmap");
  }
  const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  // A row of the file is padded to 4 bytes with zeros, not with the bitmap's own padding, which
  // may be undefined.
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t rowBytes = TBitmap::ImageSize(width, 1, TPixelFormat::pf24bit);
  const std::size_t dataSize = FrameFileSize(width, height) - kHeaderSize;
  static constexpr std::uint8_t kPadding[3] = {};

  std::uint8_t* h = header_.data();
  Put16(h + kFileType, 'B' | 'M' << 8);
  Put32(h + kFileSize, static_cast<std::uint32_t>(kHeaderSize + dataSize));
  Put16(h + kReserved1, 0);
  Put16(h + kReserved2, 0);
  Put32(h + kPixelOffset, kHeaderSize);
  Put32(h + kInfoSize, kInfoHeaderSize);
  Put32(h + kWidth, static_cast<std::uint32_t>(width));
  Put32(h + kHeight, static_cast<std::uint32_t>(height));
  Put16(h + kPlanes, 1);
  Put16(h + kBitCount, 24);
  Put32(h + kCompression, kUncompressed);
  Put32(h + kImageSize, static_cast<std::uint32_t>(dataSize));
  Put32(h + kXPelsPerMeter, 0);
  Put32(h + kYPelsPerMeter, 0);
  Put32(h + kColorsUsed, 0);
  Put32(h + kColorsImportant, 0);

  const bool padded = rowBytes > pixelBytes;
  const bool upsideDown = stored == TRowsStored::UpsideDown;
  const std::size_t left = static_cast<std::size_t>(rect.Left) * 3;
  // Where the file's rows follow one another in memory, unpadded, its pixels are one block, which
  // one write copies faster than it does many rows.
  const bool oneBlock = upsideDown && !padded && bitmap.Stride() == pixelBytes;
  pieces_.reserve(oneBlock ? 2 : 1 + static_cast<std::size_t>(height) * (padded ? 2 : 1));
  pieces_.push_back({header_.data(), header_.size()});
  if (oneBlock) {
    pieces_.push_back({const_cast<std::uint8_t*>(bitmap.ScanLine(rect.Top) + left), dataSize});
    return;
  }
  for (int k = 0; k < height; ++k) {
    const int y = upsideDown ? rect.Top + k : rect.Bottom - 1 - k;
    pieces_.push_back({const_cast<std::uint8_t*>(bitmap.ScanLine(y) + left), pixelBytes});
    if (padded) pieces_.push_back({const_cast<std::uint8_t*>(kPadding), rowBytes - pixelBytes});
  }
}

std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap) {
  return Joined(TFrameFilePieces(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}).Pieces());
}
