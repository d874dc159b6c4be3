// What the GIF encoder's parts pass one another: colours, a rectangle of the frame, and one image
// of the GIF as it will be written.
#pragma once

#include <cstdint>
#include <vector>

#include "modules/ModuleSide.h"

// A colour as libimagequant takes it (the same layout as liq_color); alpha 0 marks the palette
// entry that stands for the pixels that keep their colour.
struct TColor {
  std::uint8_t R, G, B, A;
};
using TColors = std::vector<TColor>;

inline bool SameColor(const TColor& a, const TColor& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B;
}

// The colour of pixel x of a 24-bit row.
inline TColor PixelColor(const std::uint8_t* row, int x) {
  const std::uint8_t* p = row + 3 * x;
  return {p[2], p[1], p[0], 255};
}

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The image's value for "no transparent index", as giflib's NO_TRANSPARENT_COLOR.
inline constexpr int NoTransparentIndex = -1;

// One image of the GIF: the rectangle it covers, its indices row by row, its local colour table
// (none: the global one) and its transparent index.
struct TImage {
  TRect Rect;
  std::vector<std::uint8_t> Indices;
  TColors Palette;
  int Transparent = NoTransparentIndex;
};

// Fills the image's indices with lookup(colour) for each pixel of its rectangle.
template <class TLookup>
void MapRect(const TFrameView& frame, TImage& image, TLookup&& lookup) {
  const TRect& rect = image.Rect;
  image.Indices.resize(std::size_t{1} * rect.Width * rect.Height);
  std::uint8_t* index = image.Indices.data();
  for (int y = rect.Top; y < rect.Top + rect.Height; ++y) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = rect.Left; x < rect.Left + rect.Width; ++x) *index++ = lookup(PixelColor(row, x));
  }
}

// The index of the entry with alpha 0, or NoTransparentIndex.
int TransparentIndex(const TColors& palette);
