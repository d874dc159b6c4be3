#include "ProcSrc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// Converts n pixels of one row into the destination format.
void ConvertRow(std::uint8_t* dst, TPixelFormat dstFormat, const std::uint8_t* src,
                const TBitmap& source, int n) {
  const TPixelFormat srcFormat = source.PixelFormat();
  if (srcFormat == dstFormat && dstFormat != TPixelFormat::pf8bit) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * TBitmap::BytesPerPixel(dstFormat));
    return;
  }
  const int dstStep = TBitmap::BytesPerPixel(dstFormat);
  const auto& palette = source.Palette();
  for (int i = 0; i < n; ++i, dst += dstStep) {
    std::uint8_t b, g, r;
    if (srcFormat == TPixelFormat::pf8bit) {
      const std::uint8_t index = src[i];
      const TPaletteEntry e = index < palette.size() ? palette[index] : TPaletteEntry{};
      b = e.Blue, g = e.Green, r = e.Red;
    } else {
      const std::uint8_t* p = src + static_cast<std::size_t>(i) * source.BytesPerPixel();
      b = p[0], g = p[1], r = p[2];
    }
    dst[0] = b, dst[1] = g, dst[2] = r;
    if (dstStep == 4) dst[3] = 0xFF;
  }
}

}  // namespace

void CopyFrame(int Index, int XOffset, int YOffset, int CellWidth, int CellHeight, int FrameWidth,
               int FrameHeight, TBitmap& DestCanvas, const TBitmap& SourceCanvas) {
  if (DestCanvas.PixelFormat() == TPixelFormat::pf8bit) {
    throw std::logic_error("CopyFrame: 8-bit destination");
  }
  const TFramePoint origin =
      FrameOrigin(Index, {XOffset, YOffset, CellWidth, CellHeight, FrameWidth, FrameHeight});
  // Only the part inside both bitmaps is touched; 64-bit so that the sums below cannot overflow.
  const std::int64_t left = origin.X;
  const std::int64_t top = origin.Y;

  const std::int64_t x0 = std::max<std::int64_t>(0, -left);
  const std::int64_t y0 = std::max<std::int64_t>(0, -top);
  const std::int64_t x1 =
      std::min<std::int64_t>({FrameWidth, DestCanvas.Width(), SourceCanvas.Width() - left});
  const std::int64_t y1 =
      std::min<std::int64_t>({FrameHeight, DestCanvas.Height(), SourceCanvas.Height() - top});
  if (x1 <= x0 || y1 <= y0) return;

  const int count = static_cast<int>(x1 - x0);
  const std::size_t srcX = static_cast<std::size_t>(left + x0) * SourceCanvas.BytesPerPixel();
  const std::size_t dstX = static_cast<std::size_t>(x0) * DestCanvas.BytesPerPixel();
  for (std::int64_t y = y0; y < y1; ++y) {
    ConvertRow(DestCanvas.ScanLine(static_cast<int>(y)) + dstX, DestCanvas.PixelFormat(),
               SourceCanvas.ScanLine(static_cast<int>(top + y)) + srcX, SourceCanvas, count);
  }
}
