/*
 * Counts pixels by colour in a hash table whose slots hold indices into entries_, giving up at the
 * first colour beyond the limit with the counts incomplete.
 */
#include "gif/ColorCount.h"

TColorCounts::TColorCounts(std::size_t limit) : limit_(limit) {
  // At least twice as many slots as entries leave an empty one to end each probe: limit 8192 gives
  // 16384 slots and shift_ 18.
  int bits = 1;
  while ((std::size_t{1} << bits) < 2 * limit) ++bits;
  shift_ = 32 - bits;
  slots_.assign(std::size_t{1} << bits, kEmpty);
  entries_.reserve(limit);
}

bool TColorCounts::Add(const TColor& c) {
  std::size_t slot = Hash(c);
  for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
    if (SameColor(entries_[slots_[slot]].Color, c)) {
      last_ = slots_[slot];
      ++entries_[last_].Count;
      return true;
    }
  }
  // Tested after the search, so a full table still counts the colours it knows.
  if (entries_.size() == limit_) return false;
  last_ = slots_[slot] = static_cast<std::int32_t>(entries_.size());
  entries_.push_back({c, 1});
  return true;
}

std::size_t TColorCounts::Hash(const TColor& c) const {
  const std::uint32_t rgb = std::uint32_t{c.R} << 16 | std::uint32_t{c.G} << 8 | c.B;
  return (rgb * 2654435761u) >> shift_;
}

bool CountColors(const std::vector<TFrameView>& frames, TColorCounts& counts) {
  for (const TFrameView& frame : frames) {
    for (int y = 0; y < frame.Height(); ++y) {
      const std::uint8_t* p = frame.ScanLine(y);
      for (int x = 0; x < frame.Width(); ++x, p += 3) {
        // Neighbours are mostly alike: one test spares the table's.
        if (x > 0 && p[0] == p[-3] && p[1] == p[-2] && p[2] == p[-1]) {
          // The left neighbour was the last pixel counted, so last_ is its entry.
          counts.Repeat();
        } else if (!counts.Add({p[2], p[1], p[0], 255})) {
          return false;
        }
      }
    }
  }
  return true;
}
