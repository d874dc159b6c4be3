// The distinct colours of the frames, counted: whether they fit one palette exactly, and the
// histogram a palette for all of them is chosen from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GifImage.h"

// A colour and its number of pixels (the same layout as liq_histogram_entry).
struct TColorCount {
  TColor Color;
  unsigned Count;
};

// The distinct colours, each with the number of its pixels, up to a limit; a colour's index is
// its place among them (the order they were first met).
class TColorCounts {
 public:
  explicit TColorCounts(std::size_t limit);
  const std::vector<TColorCount>& Entries() const { return entries_; }
  // Counts a pixel of colour c; false when c would be one colour more than the limit.
  bool Add(const TColor& c);
  // Counts one more pixel of the colour counted last.
  void Repeat() { ++entries_[last_].Count; }

 private:
  static constexpr std::int32_t kEmpty = -1;
  std::size_t Hash(const TColor& c) const;
  std::size_t limit_;
  int shift_ = 0;
  std::int32_t last_ = 0;
  std::vector<std::int32_t> slots_;
  std::vector<TColorCount> entries_;
};

// Whether all the frames together hold no more colours than counts' limit; counts then has them.
bool CountColors(const std::vector<TFrameView>& frames, TColorCounts& counts);
