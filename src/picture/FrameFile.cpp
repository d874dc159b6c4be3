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

std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    throw std::logic_error("EncodeFrameFile: the bitmap is not 24-bit");
  }
  // The bitmap pads its rows to 4 bytes as the file does: one row of the file is one of its
  // rows. The padding is written as zeros, not copied: the bitmap's may be undefined.
  const std::size_t rowBytes = bitmap.Stride();
  const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  const std::size_t dataSize = FrameFileSize(bitmap.Width(), bitmap.Height()) - kHeaderSize;
  // Built by appending, so that the pixel bytes are written once and not zeroed first.
  std::vector<std::uint8_t> file(kHeaderSize);
  file.reserve(kHeaderSize + dataSize);

  std::uint8_t* h = file.data();
  Put16(h + kFileType, 'B' | 'M' << 8);
  Put32(h + kFileSize, static_cast<std::uint32_t>(kHeaderSize + dataSize));
  Put16(h + kReserved1, 0);
  Put16(h + kReserved2, 0);
  Put32(h + kPixelOffset, kHeaderSize);
  Put32(h + kInfoSize, kInfoHeaderSize);
  Put32(h + kWidth, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(h + kHeight, static_cast<std::uint32_t>(bitmap.Height()));
  Put16(h + kPlanes, 1);
  Put16(h + kBitCount, 24);
  Put32(h + kCompression, kUncompressed);
  Put32(h + kImageSize, static_cast<std::uint32_t>(dataSize));
  Put32(h + kXPelsPerMeter, 0);
  Put32(h + kYPelsPerMeter, 0);
  Put32(h + kColorsUsed, 0);
  Put32(h + kColorsImportant, 0);

  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    file.insert(file.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + pixelBytes);
    file.resize(file.size() + rowBytes - pixelBytes, 0);
  }
  return file;
}
