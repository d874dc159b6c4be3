#include "encoders/FrameEncode.h"

#include <stdexcept>

void CheckAnimationSettings(const TAnimationSettings& settings) {
  if (settings.FrameDelayMs < 1 || settings.FrameDelayMs > MaxFrameDelayMs || settings.Loops < 0 ||
      settings.Loops > MaxAnimationLoops || settings.Quality < -1 ||
      settings.Quality > MaxQuality) {
    throw std::invalid_argument("animation settings out of range");
  }
}

void CheckAnimation(const std::vector<TBitmap>& frames, const TAnimationSettings& settings) {
  CheckAnimationSettings(settings);
  if (frames.empty()) throw std::invalid_argument("an animation without frames");
  for (const TBitmap& frame : frames) {
    if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Empty() ||
        frame.Width() != frames[0].Width() || frame.Height() != frames[0].Height()) {
      throw std::invalid_argument("animation frames of different sizes or formats");
    }
  }
}
