// Frames cut out of sheets whose pixels spell their own coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "FrameFiles.h"
#include "ProcSrc.h"
#include "picture/Bitmap.h"

namespace {

// A 24-bit sheet whose pixel (x, y) holds blue = x low byte, green = y low byte,
// red = x high nibble and y high nibble: every pixel names where it came from.
TBitmap CoordinateSheet(int width, int height) {
  TBitmap sheet(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = sheet.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(((x >> 8) & 0x0F) | ((y >> 8) << 4));
    }
  }
  return sheet;
}

// The sheet coordinates a copied pixel came from.
std::pair<int, int> Origin(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + static_cast<std::size_t>(x) * bitmap.BytesPerPixel();
  return {p[0] | ((p[2] & 0x0F) << 8), p[1] | ((p[2] >> 4) << 8)};
}

// A bitmap with every byte set to fill.
TBitmap Filled(int width, int height, TPixelFormat format, std::uint8_t fill) {
  TBitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y) {
    std::fill_n(bitmap.ScanLine(y), bitmap.Stride(), fill);
  }
  return bitmap;
}

// Every pixel of the frame rectangle came from (left + x, top + y); returns the number that did
// not.
int MisplacedPixels(const TBitmap& dest, const TSheetLayout& L, int left, int top) {
  int wrong = 0;
  for (int y = 0; y < L.FrameHeight; ++y) {
    for (int x = 0; x < L.FrameWidth; ++x) {
      if (Origin(dest, x, y) != std::pair{left + x, top + y}) ++wrong;
    }
  }
  return wrong;
}

struct TellingRow {
  const char* layout;
  int index;
  int left;
  int top;
};

void PrintTo(const TellingRow& r, std::ostream* os) {
  *os << r.layout << " " << r.index;
}

class CopyFrameTellingRows : public testing::TestWithParam<TellingRow> {};

TEST_P(CopyFrameTellingRows, TheFrameComesFromItsCell) {
  const TellingRow& r = GetParam();
  const bool large = std::string(r.layout) == "large";
  const TSheetLayout& L = large ? LargeLayout : SmallLayout;
  const TBitmap sheet = large ? CoordinateSheet(1280, 1024) : CoordinateSheet(640, 480);
  TBitmap dest = Filled(L.FrameWidth, L.FrameHeight, TPixelFormat::pf24bit, 0xEE);
  CopyFrame(r.index, L.XOffset, L.YOffset, L.CellWidth, L.CellHeight, L.FrameWidth, L.FrameHeight,
            dest, sheet);
  EXPECT_EQ(Origin(dest, 0, 0), std::pair(r.left, r.top));
  EXPECT_EQ(MisplacedPixels(dest, L, r.left, r.top), 0);
  EXPECT_EQ(FrameOrigin(r.index, L), (TFramePoint{r.left, r.top}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CopyFrameTellingRows,
    testing::Values(TellingRow{"large", 0, 16, 44}, TellingRow{"large", 3, 976, 44},
                    TellingRow{"large", 4, 16, 284}, TellingRow{"large", 15, 976, 764},
                    TellingRow{"small", 0, 8, 6}, TellingRow{"small", 3, 488, 6},
                    TellingRow{"small", 4, 8, 126}, TellingRow{"small", 15, 488, 366}));

TEST(CopyFrame, AllSixteenLargeFramesLieInsideA1280By1024Sheet) {
  const TBitmap sheet = CoordinateSheet(1280, 1024);
  const TSheetLayout& L = LargeLayout;
  for (int index = 0; index < FrameCount; ++index) {
    TBitmap dest = Filled(L.FrameWidth, L.FrameHeight, TPixelFormat::pf24bit, 0xEE);
    CopyFrame(index, L, dest, sheet);
    const auto [left, top] = FrameOrigin(index, L);
    EXPECT_LE(left + L.FrameWidth, 1264) << index;
    EXPECT_LE(top + L.FrameHeight, 980) << index;
    EXPECT_EQ(MisplacedPixels(dest, L, left, top), 0) << "frame " << index;
  }
}

// The rectangle the sixteen frames cover, and a layout counted from another corner.
TEST(CopyFrame, FramesRectAndLayoutFromAPart) {
  EXPECT_EQ(FramesRect(LargeLayout), (TSheetRect{16, 44, 1264, 980}));
  EXPECT_EQ(FramesRect(SmallLayout), (TSheetRect{8, 6, 632, 474}));
  const TSheetLayout moved = LayoutFrom(LargeLayout, 10, 40);
  EXPECT_EQ(FrameOrigin(0, moved), (TFramePoint{6, 4}));
  EXPECT_EQ(FrameOrigin(15, moved), (TFramePoint{966, 724}));
  EXPECT_EQ(FramesRect(moved), (TSheetRect{6, 4, 1254, 940}));

  // A frame cut from a part of the sheet equals the frame cut from the whole sheet.
  const TBitmap sheet = CoordinateSheet(1280, 1024);
  TBitmap part(700, 600, TPixelFormat::pf24bit);
  for (int y = 0; y < part.Height(); ++y) {
    std::copy_n(sheet.ScanLine(y + 300) + 3 * 500, 3 * part.Width(), part.ScanLine(y));
  }
  TBitmap fromPart(288, 216, TPixelFormat::pf24bit);
  CopyFrame(10, LayoutFrom(LargeLayout, 500, 300), fromPart, part);  // sheet (656, 524)
  EXPECT_EQ(MisplacedPixels(fromPart, LargeLayout, 656, 524), 0);
}

TEST(CopyFrame, ANewFrameReplacesTheWholeRectangleAndRepeatsExactly) {
  const TBitmap sheet = CoordinateSheet(1280, 1024);
  const TSheetLayout& L = LargeLayout;
  TBitmap dest(L.FrameWidth, L.FrameHeight, TPixelFormat::pf24bit);
  CopyFrame(4, L, dest, sheet);
  CopyFrame(5, L, dest, sheet);
  EXPECT_EQ(MisplacedPixels(dest, L, 16 + 320, 284), 0);
  const TBitmap first = dest;
  CopyFrame(5, L, dest, sheet);
  EXPECT_TRUE(SamePixels(dest, first));
}

TEST(CopyFrame, ALargerDestinationKeepsItsPixelsOutsideTheFrame) {
  const TBitmap sheet = CoordinateSheet(640, 480);
  const TSheetLayout& L = SmallLayout;
  for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    const TBitmap before = Filled(L.FrameWidth + 13, L.FrameHeight + 7, format, 0x5A);
    TBitmap dest = before;
    CopyFrame(6, L, dest, sheet);
    for (int y = 0; y < dest.Height(); ++y) {
      for (int x = 0; x < dest.Width(); ++x) {
        if (x < L.FrameWidth && y < L.FrameHeight) {
          ASSERT_EQ(Origin(dest, x, y), std::pair(8 + 320 + x, 6 + 120 + y)) << x << "," << y;
        } else {
          ASSERT_EQ(dest.PixelRGB(x, y), before.PixelRGB(x, y)) << x << "," << y;
        }
      }
    }
  }
}

// Sheets smaller than their layout: the part of the frame inside the sheet is copied, the rest
// of the destination stays as it was.
struct SmallSheet {
  int sheetWidth;
  int sheetHeight;
  int index;
  int copiedWidth;   // columns of the frame that lie inside the sheet
  int copiedHeight;  // rows likewise
};

void PrintTo(const SmallSheet& s, std::ostream* os) {
  *os << s.sheetWidth << "x" << s.sheetHeight << " frame " << s.index;
}

class CopyFrameFromASmallSheet : public testing::TestWithParam<SmallSheet> {};

TEST_P(CopyFrameFromASmallSheet, CopiesOnlyTheInsidePart) {
  const SmallSheet& s = GetParam();
  const TSheetLayout& L = LayoutForWidth(s.sheetWidth);
  const TBitmap sheet = CoordinateSheet(s.sheetWidth, s.sheetHeight);
  const auto [left, top] = FrameOrigin(s.index, L);
  const TBitmap before = Filled(L.FrameWidth, L.FrameHeight, TPixelFormat::pf24bit, 0xEE);
  TBitmap dest = before;
  CopyFrame(s.index, L, dest, sheet);
  for (int y = 0; y < L.FrameHeight; ++y) {
    for (int x = 0; x < L.FrameWidth; ++x) {
      if (x < s.copiedWidth && y < s.copiedHeight) {
        ASSERT_EQ(Origin(dest, x, y), std::pair(left + x, top + y)) << x << "," << y;
      } else {
        ASSERT_EQ(dest.PixelRGB(x, y), before.PixelRGB(x, y)) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CopyFrameFromASmallSheet,
    testing::Values(SmallSheet{1280, 900, 15, 288, 900 - 764},  // large layout, short sheet
                    SmallSheet{1280, 900, 0, 288, 216},         // its first row fits
                    SmallSheet{600, 400, 3, 600 - 488, 108},    // small layout, narrow sheet
                    SmallSheet{600, 400, 15, 600 - 488, 400 - 366},
                    SmallSheet{100, 50, 0, 100 - 8, 50 - 6},  // a tiny sheet
                    SmallSheet{100, 50, 15, 0, 0},            // the frame misses the sheet
                    SmallSheet{0, 0, 0, 0, 0}));              // no picture at all

TEST(CopyFrame, APaletteSheetIsCopiedAsItsColours) {
  const TSheetLayout& L = SmallLayout;
  TBitmap sheet(640, 480, TPixelFormat::pf8bit);
  std::vector<TPaletteEntry> palette(236);
  for (int i = 0; i < 236; ++i) {
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i / 2 + 7)};
  }
  sheet.SetPalette(palette);
  for (int y = 0; y < sheet.Height(); ++y) {
    for (int x = 0; x < sheet.Width(); ++x)
      sheet.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 3 + y) % 236);
  }
  for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap dest(L.FrameWidth, L.FrameHeight, format);
    CopyFrame(9, L, dest, sheet);  // column 1, row 2: left 168, top 246
    const int step = TBitmap::BytesPerPixel(format);
    for (int y = 0; y < L.FrameHeight; ++y) {
      for (int x = 0; x < L.FrameWidth; ++x) {
        const TPaletteEntry& e = palette[((168 + x) * 3 + 246 + y) % 236];
        const std::uint8_t* p = dest.ScanLine(y) + x * step;
        ASSERT_EQ(p[0], e.Blue) << x << "," << y;
        ASSERT_EQ(p[1], e.Green) << x << "," << y;
        ASSERT_EQ(p[2], e.Red) << x << "," << y;
        if (step == 4) {
          ASSERT_EQ(p[3], 0xFF);
        }
      }
    }
  }
}

}  // namespace
