/*
 * Maps colours to palette indices. The constructor drops transparent entries but keeps each
 * remaining one's original index, then sorts by green; a lookup tries the cache, then searches
 * both ways from the colour's green. Each miss updates cache_ and last_, so threads cannot share
 * an instance.
 */
#include "gif/Nearest.h"

#include <algorithm>

TNearest::TNearest(const TColors& palette) : cache_(kCacheSize) {
  for (std::size_t i = 0; i < palette.size(); ++i) {
    if (palette[i].A != 0) entries_.push_back({palette[i], static_cast<std::uint8_t>(i)});
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const TEntry& a, const TEntry& b) { return a.Color.G < b.Color.G; });
  // Each slot gets the first entry with green g or more, or the entry count: greens 10, 10, 40
  // give 0 for 10, 2 for 11 and 3 for 41.
  for (int g = 0, e = 0; g < 256; ++g) {
    while (e < static_cast<int>(entries_.size()) && entries_[e].Color.G < g) ++e;
    firstByGreen_[g] = e;
  }
}

std::uint8_t TNearest::operator()(const TColor& c) {
  const std::uint32_t key = std::uint32_t{c.R} << 16 | std::uint32_t{c.G} << 8 | c.B;
  TCached& cached = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
  if (cached.Key == key) return cached.Index;
  int best = last_;
  int bestDistance = ColorDistance(c, entries_[best].Color);
  const int count = static_cast<int>(entries_.size());
  for (int e = firstByGreen_[c.G]; e < count; ++e) {
    const int dg = entries_[e].Color.G - c.G;
    // Green's share alone already reaches the best distance, and entries further on are no nearer
    // in green.
    if (dg * dg >= bestDistance) break;
    Closer(c, e, best, bestDistance);
  }
  for (int e = firstByGreen_[c.G] - 1; e >= 0; --e) {
    const int dg = c.G - entries_[e].Color.G;
    if (dg * dg >= bestDistance) break;
    Closer(c, e, best, bestDistance);
  }
  last_ = best;
  cached = {key, entries_[best].Index};
  return entries_[best].Index;
}

void TNearest::Closer(const TColor& c, int e, int& best, int& bestDistance) const {
  const int distance = ColorDistance(c, entries_[e].Color);
  if (distance < bestDistance) {
    best = e;
    bestDistance = distance;
  }
}
