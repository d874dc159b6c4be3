/*
 * Finds a palette's transparent entry by linear scan; the first match wins.
 */
#include "gif/GifImage.h"

int TransparentIndex(const TColors& palette) {
  for (std::size_t c = 0; c < palette.size(); ++c) {
    if (palette[c].A == 0) return static_cast<int>(c);
  }
  return NoTransparentIndex;
}
