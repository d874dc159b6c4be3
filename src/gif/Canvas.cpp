/*
 * Remembers what an animation displays, so that a frame need carry only the rectangle that
 * changed. For each frame Changed gives that rectangle, the caller fills in the image's palette
 * indices for it, and Draw turns pixels transparent where it can and records the rest. Both rely
 * on Keeps, so a frame must be drawn before the next one is measured.
 */
#include "gif/Canvas.h"

#include <algorithm>
#include <cstdlib>

TCanvas::TCanvas(int width, int height, int stillLevels, const TColors& global)
    : width_(width),
      height_(height),
      stillLevels_(stillLevels),
      shown_(std::size_t{1} * width * height),
      chosenFor_(stillLevels > 0 ? shown_.size() : 0),
      global_(global) {}

bool TCanvas::Keeps(std::size_t p, const TColor& source) const {
  if (first_) return false;
  // Measuring from the source the colour was chosen for stops slow drift from adding up: with
  // stillLevels_ 2, a channel going 100, 101, 102 keeps its colour, and 103 gets a new one.
  const TColor& old = stillLevels_ > 0 ? chosenFor_[p] : shown_[p];
  return std::abs(source.R - old.R) <= stillLevels_ && std::abs(source.G - old.G) <= stillLevels_ &&
         std::abs(source.B - old.B) <= stillLevels_;
}

TRect TCanvas::Changed(const TFrameView& frame) const {
  int left = width_, right = -1, top = height_, bottom = -1;
  for (int y = 0; y < height_; ++y) {
    const std::size_t row = std::size_t{1} * y * width_;
    const std::uint8_t* pixels = frame.ScanLine(y);
    for (int x = 0; x < width_; ++x) {
      if (Keeps(row + x, PixelColor(pixels, x))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

void TCanvas::Draw(const TFrameView& frame, TImage& image) {
  const TRect& rect = image.Rect;
  std::uint8_t* index = image.Indices.data();
  for (int y = rect.Top; y < rect.Top + rect.Height; ++y) {
    const std::size_t row = std::size_t{1} * y * width_;
    const std::uint8_t* pixels = frame.ScanLine(y);
    for (int x = rect.Left; x < rect.Left + rect.Width; ++x, ++index) {
      const std::size_t p = row + x;
      const TColor source = PixelColor(pixels, x);
      const bool keeps = Keeps(p, source);
      // Keeps reads this entry, so it changes only after the test.
      if (!keeps && stillLevels_ > 0) chosenFor_[p] = source;
      if (image.Transparent != NoTransparentIndex &&
          (keeps || SameColor(PaletteColor(image, *index), shown_[p]))) {
        *index = static_cast<std::uint8_t>(image.Transparent);
      } else {
        shown_[p] = PaletteColor(image, *index);
      }
    }
  }
  // Until now Keeps refused every pixel, which makes the first rectangle the whole canvas.
  first_ = false;
}

const TColor& TCanvas::PaletteColor(const TImage& image, int index) const {
  return image.Palette.empty() ? global_[index] : image.Palette[index];
}
