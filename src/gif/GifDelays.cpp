/*
 * Takes differences of rounded end times, so that rounding errors never add up.
 */
#include "gif/GifDelays.h"

#include <cstdint>

int GifDelayCs(int index, int frameDelayMs) {
  const auto endCs = [frameDelayMs](int frames) {
    return static_cast<int>((std::int64_t{frames} * frameDelayMs + 5) / 10);
  };
  return endCs(index + 1) - endCs(index);
}
