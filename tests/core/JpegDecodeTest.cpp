// Decoded sheets against libjpeg-turbo's own djpeg, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "Djpeg.h"
#include "TestSheets.h"
#include "picture/Bitmap.h"
#include "picture/JpegImage.h"

namespace {

// One row of the table. displayBits steers our decoder and djpegOptions steers djpeg, so the two
// must be changed together: the rows that expect pf8bit pass "-colors 236", the pf24bit rows pass
// nothing.
struct OracleCase {
  const char* name;
  TSheetRecipe recipe;
  // Below 100, the file is damaged from this percentage of its bytes on: cut off there, or with
  // the rest scrambled (no 0xFF bytes, so no new markers) up to its end-of-image marker.
  int damagePercent;
  bool scramble;
  int displayBits;
  const char* djpegOptions;
  TPixelFormat format;
};

void PrintTo(const OracleCase& c, std::ostream* os) {
  *os << c.name;
}

// The decoded pixels as R,G,B (or gray) rows without padding, the layout djpeg writes.
TBytes AsPnmPixels(const TBitmap& bitmap, int channels) {
  TBytes out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    // Each row is read only up to Width(), so padding at its end never reaches the output.
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
        const std::uint8_t* p = row + 3 * x;  // stored blue, green, red
        out.insert(out.end(), {p[2], p[1], p[0]});
        continue;
      }
      // The test has already checked each index against the palette's size by the time it calls
      // this for a pf8bit bitmap.
      const TPaletteEntry& e = bitmap.Palette().at(row[x]);
      if (channels == 1) {
        out.push_back(e.Red);
      } else {
        out.insert(out.end(), {e.Red, e.Green, e.Blue});
      }
    }
  }
  return out;
}

// Where two pixel arrays first differ, for a readable failure.
::testing::AssertionResult SamePixels(const TBytes& ours, const TBytes& theirs) {
  // The loop below indexes both arrays with one counter, so unequal lengths must return here.
  if (ours.size() != theirs.size()) {
    return ::testing::AssertionFailure()
           << "sizes differ: " << ours.size() << " vs " << theirs.size();
  }
  std::size_t differing = 0, first = ours.size();
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // The increment runs only for a byte that differs, and only the first one sees zero: with
    // differences at 7 and 9, first becomes 7 and differing ends at 2.
    if (ours[i] != theirs[i] && differing++ == 0) first = i;
  }
  // With no difference first still equals the size, which is no valid index, so this returns
  // before the message uses it.
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differing << " bytes differ, first at byte " << first << ": " << int(ours[first])
         << " vs djpeg " << int(theirs[first]);
}

class DecodeMatchesDjpeg : public testing::TestWithParam<OracleCase> {};

// Odd sizes, so rows are padded and the last MCUs are partial; big enough that the source
// hands the data over in several blocks.
constexpr int kWidth = 203;
// In 16 by 16 MCUs, 203 is 12 whole ones and 11 columns, 157 is 9 and 13 rows; a 24-bit row holds
// 609 bytes, which is no multiple of four.
constexpr int kHeight = 157;

// The recipe at that size.
TSheetRecipe Sheet(TSheetRecipe recipe) {
  recipe.Width = kWidth;
  recipe.Height = kHeight;
  return recipe;
}

// Both decoders are given the same file, whole or damaged, and djpeg's picture is the standard.
// The checks run from format and size to palette and pixels, so that a mismatch stops the test
// before the later loops depend on it.
TEST_P(DecodeMatchesDjpeg, PixelForPixel) {
  const OracleCase& c = GetParam();
  TTestFolder dir;
  std::string jpeg = WriteSheetJpeg(dir, c.recipe);
  if (c.damagePercent < 100) {
    TBytes bytes = ReadFileBytes(jpeg);
    ASSERT_GT(bytes.size(), 2 * 4096u);  // several blocks from the source
    // Whole-number division: 55 percent of 10001 bytes starts at 5500.
    const std::size_t from = bytes.size() * c.damagePercent / 100;
    if (c.scramble) {
      for (std::size_t i = from; i + 2 < bytes.size(); ++i) {
        // The remainder is at most 254, which keeps 0xFF out: byte 5000 becomes 655000 % 255 =
        // 160. The loop's bound leaves the last two bytes alone.
        bytes[i] = static_cast<std::uint8_t>((i * 131) % 255);
      }
    } else {
      bytes.resize(from);
    }
    jpeg = dir.File("damaged.jpg");
    WriteFileBytes(jpeg, bytes);
  }
  const TDjpegResult djpeg = Djpeg(jpeg, c.djpegOptions);
  // djpeg warns (status 2) exactly for the damaged files.
  ASSERT_EQ(djpeg.Status, c.damagePercent < 100 ? 2 : 0);
  const TPicture& expected = djpeg.Picture;

  TJPEGImage image;
  image.LoadFromFile(jpeg);
  EXPECT_EQ(image.Width(), kWidth);
  EXPECT_EQ(image.Height(), kHeight);
  TBitmap bitmap;
  ASSERT_NO_THROW(image.DecodeTo(bitmap, c.displayBits));

  ASSERT_EQ(bitmap.PixelFormat(), c.format);
  ASSERT_EQ(bitmap.Width(), expected.Width);
  ASSERT_EQ(bitmap.Height(), expected.Height);
  if (c.format == TPixelFormat::pf8bit) {
    EXPECT_GE(bitmap.Palette().size(), 2u);
    EXPECT_LE(bitmap.Palette().size(), 236u);
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        // ASSERT, not EXPECT, so that an index outside the palette ends the test before
        // AsPnmPixels looks it up.
        ASSERT_LT(bitmap.ScanLine(y)[x], bitmap.Palette().size()) << x << "," << y;
      }
    }
    if (expected.Channels == 1) {
      for (const TPaletteEntry& e : bitmap.Palette()) {
        EXPECT_TRUE(e.Red == e.Green && e.Green == e.Blue) << "a gray palette holds only grays";
      }
    }
  } else {
    EXPECT_TRUE(bitmap.Palette().empty());
  }
  EXPECT_TRUE(SamePixels(AsPnmPixels(bitmap, expected.Channels), expected.Pixels));
}

// The lambda makes each case's name part of its test's name, so the names must be unique and fit
// for a test name. The Grayscale row expects pf8bit even at 24 display bits: there the sheet's own
// gray decides, not the display.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeMatchesDjpeg,
    testing::Values(
        OracleCase{"Baseline420", Sheet({.Name = "sheet", .Quality = 90}), 100, false, 24, "",
                   TPixelFormat::pf24bit},
        OracleCase{"Baseline444",
                   Sheet({.Name = "sheet", .HSample = 1, .VSample = 1, .Quality = 90}), 100, false,
                   24, "", TPixelFormat::pf24bit},
        OracleCase{"Progressive", Sheet({.Name = "sheet", .Progressive = true, .Quality = 90}), 100,
                   false, 24, "", TPixelFormat::pf24bit},
        OracleCase{"RestartInterval", Sheet({.Name = "sheet", .RestartBlocks = 2, .Quality = 90}),
                   100, false, 24, "", TPixelFormat::pf24bit},
        OracleCase{"Grayscale", Sheet({.Name = "sheet", .Grayscale = true, .Quality = 90}), 100,
                   false, 24, "-colors 236", TPixelFormat::pf8bit},
        OracleCase{"TruncatedBaseline", Sheet({.Name = "sheet", .Quality = 90}), 55, false, 24, "",
                   TPixelFormat::pf24bit},
        // Cut where the missing scans make block smoothing matter.
        OracleCase{"TruncatedProgressive",
                   Sheet({.Name = "sheet", .Progressive = true, .Quality = 90}), 45, false, 24, "",
                   TPixelFormat::pf24bit},
        OracleCase{"ScrambledBaseline", Sheet({.Name = "sheet", .Quality = 90}), 50, true, 24, "",
                   TPixelFormat::pf24bit},
        OracleCase{"Colour8BitDisplay", Sheet({.Name = "sheet", .Quality = 90}), 100, false, 8,
                   "-colors 236", TPixelFormat::pf8bit},
        OracleCase{"ProgressiveOn8BitDisplay",
                   Sheet({.Name = "sheet", .Progressive = true, .Quality = 90}), 100, false, 8,
                   "-colors 236", TPixelFormat::pf8bit}),
    [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// One bitmap takes both results, 8 bits first, so that the second decode has an old palette to
// clear away.
TEST(DecodeSettings, TheDisplayDepthGivenChoosesTheFormat) {
  TTestFolder dir;
  const std::string jpeg = WriteSheetJpeg(dir, {.Name = "sheet", .Width = 40, .Height = 30});
  TJPEGImage image;
  image.LoadFromFile(jpeg);
  TBitmap bitmap;
  image.DecodeTo(bitmap, 8);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
  image.DecodeTo(bitmap, 16);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(bitmap.Palette().empty()) << "a 24-bit result carries no old palette";
}

TEST(DecodeSettings, DecodeWorksFromTheBytesReadAtLoad) {
  TTestFolder dir;
  const std::string jpeg = WriteSheetJpeg(dir, {.Name = "sheet", .Width = 64, .Height = 40});
  // djpeg reads the file from disk, so it must run before the file is overwritten below.
  const TPicture expected = DecodeWithDjpeg(jpeg);
  TJPEGImage image;
  image.LoadFromFile(jpeg);
  WriteFileBytes(jpeg, TBytes(10, 0x00));  // the file changes after the load
  TBitmap bitmap;
  ASSERT_NO_THROW(image.DecodeTo(bitmap, 24));
  EXPECT_TRUE(SamePixels(AsPnmPixels(bitmap, 3), expected.Pixels));
}

// DecodeTo is never called here, so the sizes can only come from LoadFromFile.
TEST(DecodeSettings, LoadNotesTheHeaderWithoutDecoding) {
  TTestFolder dir;
  TJPEGImage gray, progressive;
  gray.LoadFromFile(
      WriteSheetJpeg(dir, {.Name = "gray", .Width = 33, .Height = 21, .Grayscale = true}));
  progressive.LoadFromFile(
      WriteSheetJpeg(dir, {.Name = "prog", .Width = 1280, .Height = 8, .Progressive = true}));
  EXPECT_EQ(gray.Width(), 33);
  EXPECT_EQ(gray.Height(), 21);
  EXPECT_EQ(progressive.Width(), 1280);
  EXPECT_EQ(progressive.Height(), 8);
}

}  // namespace
