// The nearest entry of a palette to each colour, as the frames are mapped without dithering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GifImage.h"

// Nearest in RGB, as PSNR counts: the entries sorted by green are searched outwards from the
// colour's green until green alone lies farther than the best found, which starts as the entry
// found for the colour before (neighbours are mostly alike); colours met before come from a
// small cache. Entries with alpha 0 are left out; the palette holds at least one other.
class TNearest {
 public:
  explicit TNearest(const TColors& palette);
  std::uint8_t operator()(const TColor& c);

 private:
  struct TEntry {
    TColor Color;
    std::uint8_t Index;
  };
  struct TCached {
    std::uint32_t Key = 0xFFFFFFFF;  // no colour
    std::uint8_t Index = 0;
  };
  static constexpr int kCacheBits = 14;
  static constexpr std::size_t kCacheSize = std::size_t{1} << kCacheBits;

  void Closer(const TColor& c, int e, int& best, int& bestDistance) const;

  std::vector<TEntry> entries_;
  int firstByGreen_[256];
  std::vector<TCached> cache_;
  int last_ = 0;
};

// The squared distance of two colours in RGB.
inline int ColorDistance(const TColor& a, const TColor& b) {
  return (a.R - b.R) * (a.R - b.R) + (a.G - b.G) * (a.G - b.G) + (a.B - b.B) * (a.B - b.B);
}
