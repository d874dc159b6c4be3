// The GIF encoder's parts that hold logic, each against what it must do: the colour count
// against a map, the nearest-colour search against a brute-force search, the canvas's still
// threshold, the delays' spreading.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gif/Canvas.h"
#include "gif/ColorCount.h"
#include "gif/GifDelays.h"
#include "gif/Nearest.h"

namespace {

// A 24-bit frame in memory.
struct TPixels {
  int Width, Height;
  std::vector<std::uint8_t> Bgr;
  TPixels(int width, int height) : Width(width), Height(height), Bgr(3u * width * height) {}
  void Set(int x, int y, const TColor& c) {
    std::uint8_t* p = &Bgr[3u * (y * Width + x)];
    p[0] = c.B, p[1] = c.G, p[2] = c.R;
  }
  TFrameView View() const { return TFrameView({Width, Height, 3 * Width, Bgr.data()}); }
};

std::uint32_t Key(const TColor& c) {
  return std::uint32_t{c.R} << 16 | std::uint32_t{c.G} << 8 | c.B;
}

TColor RandomColor(std::mt19937& random) {
  const std::uint32_t v = random();
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), 255};
}

// Frames of few colours in runs (as the counter's repeat path meets them) and alone.
TEST(ColorCount, CountsEveryColoursPixelsUpToTheLimit) {
  std::mt19937 random(7);
  for (const int colours : {1, 2, 200, 256, 257, 3000}) {
    SCOPED_TRACE(colours);
    std::vector<TColor> choice(colours);
    for (TColor& c : choice) c = RandomColor(random);
    std::vector<TPixels> frames(3, TPixels(37, 11));
    std::map<std::uint32_t, unsigned> expected;
    for (TPixels& frame : frames) {
      for (int y = 0; y < frame.Height; ++y) {
        TColor c = choice[random() % colours];
        for (int x = 0; x < frame.Width; ++x) {
          if (random() % 3 == 0) c = choice[random() % colours];
          frame.Set(x, y, c);
          ++expected[Key(c)];
        }
      }
    }
    std::vector<TFrameView> views;
    for (const TPixels& frame : frames) views.push_back(frame.View());
    for (const std::size_t limit : {std::size_t{256}, std::size_t{8192}}) {
      TColorCounts counts(limit);
      const bool fits = CountColors(views, counts);
      EXPECT_EQ(fits, expected.size() <= limit);
      if (!fits) continue;
      std::map<std::uint32_t, unsigned> counted;
      for (const TColorCount& entry : counts.Entries()) {
        EXPECT_TRUE(counted.emplace(Key(entry.Color), entry.Count).second) << "twice";
      }
      EXPECT_EQ(counted, expected);
    }
  }
}

// Random palettes of 1 to 256 entries, some with the transparent entry; colours at random and
// near the entries, in an order that makes the search start from the entry found before.
TEST(Nearest, FindsAnEntryAsNearAsABruteForceSearchDoes) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    TColors palette(1 + random() % 256);
    for (TColor& c : palette) c = RandomColor(random);
    if (palette.size() > 1 && trial % 2) palette[random() % palette.size()].A = 0;
    TNearest nearest(palette);
    for (int i = 0; i < 200; ++i) {
      TColor c = RandomColor(random);
      if (i % 2) {
        const TColor& near = palette[random() % palette.size()];
        const auto jitter = [&](std::uint8_t v) {
          return static_cast<std::uint8_t>(
              std::clamp(v + static_cast<int>(random() % 21) - 10, 0, 255));
        };
        c = {jitter(near.R), jitter(near.G), jitter(near.B), 255};
      }
      int best = 1 << 30;
      for (const TColor& entry : palette) {
        if (entry.A != 0) best = std::min(best, ColorDistance(c, entry));
      }
      const std::uint8_t found = nearest(c);
      ASSERT_LT(found, palette.size());
      EXPECT_NE(palette[found].A, 0) << "the transparent entry";
      EXPECT_EQ(ColorDistance(c, palette[found]), best) << "trial " << trial << ", colour " << i;
      EXPECT_EQ(nearest(c), found) << "from the cache";
    }
  }
}

// One pixel, drawn from a palette of the colours it takes and the transparent entry: its source
// moves by `move` in one channel from the source its colour was chosen for.
struct TStillCase {
  int StillLevels;
  std::vector<int> Moves;   // the source's green from the first frame's, frame by frame
  std::vector<bool> Keeps;  // whether the pixel keeps its colour in each frame after the first
};

void PrintTo(const TStillCase& c, std::ostream* os) {
  *os << c.StillLevels << " levels";
}

class CanvasStill : public testing::TestWithParam<TStillCase> {};

TEST_P(CanvasStill, KeepsAPixelWithinTheThresholdOfItsChosenSourceAndChangesOneBeyond) {
  const TStillCase& c = GetParam();
  const TColors none;
  TCanvas canvas(2, 1, c.StillLevels, none);
  TPixels frame(2, 1);
  frame.Set(1, 0, {10, 10, 10, 255});  // a neighbour that never moves
  for (std::size_t i = 0; i < c.Moves.size(); ++i) {
    SCOPED_TRACE(i);
    const TColor source{100, static_cast<std::uint8_t>(100 + c.Moves[i]), 100, 255};
    frame.Set(0, 0, source);
    TImage image;
    image.Rect = canvas.Changed(frame.View());
    if (i > 0) {
      const bool keeps = c.Keeps[i - 1];
      EXPECT_EQ(canvas.Keeps(0, source), keeps);
      // The still neighbour is out of the rectangle; a frame with nothing to change has 1 x 1.
      EXPECT_EQ(image.Rect.Width, 1);
      EXPECT_EQ(image.Rect.Left, 0);
    }
    image.Palette = {{10, 10, 10, 255}, source, {0, 0, 0, 0}};
    image.Transparent = i == 0 ? NoTransparentIndex : 2;
    image.Indices.clear();
    for (int x = image.Rect.Left; x < image.Rect.Left + image.Rect.Width; ++x) {
      image.Indices.push_back(x == 0 ? 1 : 0);
    }
    canvas.Draw(frame.View(), image);
    if (i > 0) {
      EXPECT_EQ(image.Indices[0], c.Keeps[i - 1] ? 2 : 1) << "transparent when kept";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CanvasStill,
    testing::Values(
        // Within 2 levels of the source the colour was chosen for, not of the frame before: a
        // slow drift changes it once it has moved 3 levels in all.
        TStillCase{2, {0, 2, -2, 3, 5, 6}, {true, true, false, true, false}},
        TStillCase{2, {0, -3, -1, -4}, {false, true, true}},
        // Exact colours: only the same source keeps it.
        TStillCase{0, {0, 0, 1, 1, 0}, {true, false, true, false}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Hundredths of a second, frame by frame: each the run's length to its end, rounded, less that
// to its start.
struct TDelayCase {
  int Ms;
  std::vector<int> Cs;
};

TEST(GifDelays, SpreadTheHundredthsSoThatTheRunKeepsItsLength) {
  for (const TDelayCase& c :
       {TDelayCase{125, {13, 12, 13, 12}}, TDelayCase{10, {1, 1, 1}}, TDelayCase{15, {2, 1, 2, 1}},
        TDelayCase{33, {3, 4, 3, 3}}, TDelayCase{70, {7, 7}}, TDelayCase{777, {78, 77, 78}},
        TDelayCase{10000, {1000, 1000}}, TDelayCase{655350, {65535}}}) {
    SCOPED_TRACE(c.Ms);
    std::vector<int> delays;
    for (std::size_t i = 0; i < c.Cs.size(); ++i) delays.push_back(GifDelayCs(int(i), c.Ms));
    EXPECT_EQ(delays, c.Cs);
  }
  // Every interval: 16 or 30 frames (forwards and back) last the run's length to the hundredth,
  // each within a hundredth of the interval.
  for (int ms = 1; ms <= 2000; ++ms) {
    for (const int frames : {16, 30}) {
      int sum = 0;
      for (int i = 0; i < frames; ++i) {
        const int delay = GifDelayCs(i, ms);
        ASSERT_LT(std::abs(delay * 10 - ms), 10) << ms << " ms, frame " << i;
        sum += delay;
      }
      ASSERT_EQ(sum, (frames * ms + 5) / 10) << ms << " ms, " << frames << " frames";
    }
  }
}

}  // namespace
