/*
 * Copies one frame of a sheet into another bitmap, converting its pixels to the destination's
 * format on the way. CopyFrame finds the frame's origin, clips the rectangle to both bitmaps and
 * hands the remaining rows to ConvertRow. That picks a table lookup, a plain byte copy or a
 * pixel-by-pixel copy from the two formats. For an 8-bit source the palette becomes a table once
 * per frame, before the rows.
 */
#include "ProcSrc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// An 8-bit source's palette as 256 entries of blue, green, red, those past its end black, so
// that a row converts without a branch per pixel.
using TColourTable = std::array<std::array<std::uint8_t, 3>, 256>;

TColourTable ColourTable(const TBitmap& source) {
  TColourTable table{};
  const auto& palette = source.Palette();
  const std::size_t n = std::min(palette.size(), table.size());
  for (std::size_t i = 0; i < n; ++i)
    table[i] = {palette[i].Blue, palette[i].Green, palette[i].Red};
  return table;
}

template <int DstStep>
void FromTable(std::uint8_t* dst, const std::uint8_t* src, const TColourTable& table, int n) {
  for (int i = 0; i < n; ++i, dst += DstStep) {
    const auto& e = table[src[i]];
    dst[0] = e[0], dst[1] = e[1], dst[2] = e[2];
    if constexpr (DstStep == 4) dst[3] = 0xFF;
  }
}

// Converts n pixels of one row into the destination format; table is the source's colour table
// when it is 8-bit.
void ConvertRow(std::uint8_t* dst, TPixelFormat dstFormat, const std::uint8_t* src,
                const TBitmap& source, const TColourTable& table, int n) {
  const TPixelFormat srcFormat = source.PixelFormat();
  const int dstStep = TBitmap::BytesPerPixel(dstFormat);
  if (srcFormat == TPixelFormat::pf8bit) {
    if (dstStep == 4) {
      FromTable<4>(dst, src, table, n);
    } else {
      FromTable<3>(dst, src, table, n);
    }
    return;
  }
  // Bytes go over unchanged here, a fourth one included, whereas the other paths set the fourth
  // byte to 0xFF.
  if (srcFormat == dstFormat) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * TBitmap::BytesPerPixel(dstFormat));
    return;
  }
  const std::size_t srcStep = source.BytesPerPixel();
  for (int i = 0; i < n; ++i, dst += dstStep, src += srcStep) {
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    if (dstStep == 4) dst[3] = 0xFF;
  }
}

}  // namespace

void CopyFrame(int Index, int XOffset, int YOffset, int CellWidth, int CellHeight, int FrameWidth,
               int FrameHeight, TBitmap& DestCanvas, const TBitmap& SourceCanvas) {
  // An 8-bit source would otherwise reach FromTable<3>, which writes three bytes per pixel and
  // would overrun a row of one-byte pixels.
  if (DestCanvas.PixelFormat() == TPixelFormat::pf8bit) {
    throw std::logic_error("CopyFrame: 8-bit destination");
  }
  const TFramePoint origin =
      FrameOrigin(Index, {XOffset, YOffset, CellWidth, CellHeight, FrameWidth, FrameHeight});
  // Only the part inside both bitmaps is touched; 64-bit so that the sums below cannot overflow.
  const std::int64_t left = origin.X;
  const std::int64_t top = origin.Y;

  // These bounds count from the frame's corner, not the sheet's: with left = -10, x0 is 10, so
  // destination columns 0 to 9 stay untouched and reading starts at sheet column 0.
  const std::int64_t x0 = std::max<std::int64_t>(0, -left);
  const std::int64_t y0 = std::max<std::int64_t>(0, -top);
  // The sheet's right edge can cut a frame short: frame 3 of the small layout starts at 8 + 3 *
  // 160 = 488, so a sheet 600 pixels wide gives x1 = 112 instead of 144.
  const std::int64_t x1 =
      std::min<std::int64_t>({FrameWidth, DestCanvas.Width(), SourceCanvas.Width() - left});
  const std::int64_t y1 =
      std::min<std::int64_t>({FrameHeight, DestCanvas.Height(), SourceCanvas.Height() - top});
  // With no overlap the count could be negative, which memcpy would take as a huge size.
  if (x1 <= x0 || y1 <= y0) return;

  const int count = static_cast<int>(x1 - x0);
  const std::size_t srcX = static_cast<std::size_t>(left + x0) * SourceCanvas.BytesPerPixel();
  const std::size_t dstX = static_cast<std::size_t>(x0) * DestCanvas.BytesPerPixel();
  const TColourTable table = SourceCanvas.PixelFormat() == TPixelFormat::pf8bit
                                 ? ColourTable(SourceCanvas)
                                 : TColourTable{};
  for (std::int64_t y = y0; y < y1; ++y) {
    ConvertRow(DestCanvas.ScanLine(static_cast<int>(y)) + dstX, DestCanvas.PixelFormat(),
               SourceCanvas.ScanLine(static_cast<int>(top + y)) + srcX, SourceCanvas, table, count);
  }
}
