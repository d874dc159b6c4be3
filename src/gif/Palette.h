// Palette choice through libimagequant: one palette for all the frames from their colour counts,
// or one for a frame's changed rectangle from a sample of it.
#pragma once

#include <memory>

#include "gif/ColorCount.h"
#include "gif/GifImage.h"

struct liq_attr;

// The most colours a palette holds.
inline constexpr int MaxPaletteColors = 256;

class TPaletteChooser {
 public:
  TPaletteChooser();
  TPaletteChooser(const TPaletteChooser&) = delete;
  TPaletteChooser& operator=(const TPaletteChooser&) = delete;
  ~TPaletteChooser();

  // One palette for all the frames, from all their colours, at full quality, with an entry for
  // the pixels that keep what the frames before left.
  TColors OnePalette(const TColorCounts& counts) const;

  // A palette for the image's rectangle of frame, from a sample of it; unless first, with an
  // entry for the pixels that keep what the frames before left.
  TColors FramePalette(const TFrameView& frame, const TRect& rect, bool first) const;

 private:
  struct TOneThread;
  std::unique_ptr<TOneThread> oneThread_;
  liq_attr* attr_ = nullptr;
};
