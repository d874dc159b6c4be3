// What the animation shows so far, and what each pixel's colour was chosen for: the frames'
// changed rectangles, and the pixels that keep their colour (still areas stay still).
#pragma once

#include <cstddef>

#include "gif/GifImage.h"

class TCanvas {
 public:
  // stillLevels: how far a pixel's source may move and the pixel keep its colour (0: only a
  // source equal to the colour it shows). global: the global colour table, for images without a
  // table of their own.
  TCanvas(int width, int height, int stillLevels, const TColors& global);

  // Whether pixel p keeps its colour: the frame's source there is within stillLevels in every
  // channel of the source it was chosen for (with stillLevels 0, of the colour it shows). Never
  // before the first frame is drawn.
  bool Keeps(std::size_t p, const TColor& source) const;

  // The bounding rectangle of the pixels that do not keep their colour; 1 x 1 at the corner
  // when every one does (an image still has to carry the frame's delay).
  TRect Changed(const TFrameView& frame) const;

  // Turns the image's pixels that keep their colour, or that the palette gives the colour they
  // already show, transparent; then shows the image.
  void Draw(const TFrameView& frame, TImage& image);

 private:
  const TColor& PaletteColor(const TImage& image, int index) const;

  int width_, height_, stillLevels_;
  TColors shown_;
  TColors chosenFor_;
  const TColors& global_;
  bool first_ = true;
};
