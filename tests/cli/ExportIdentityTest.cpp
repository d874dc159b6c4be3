// The export decodes only what the frames need; its files must still be, byte for byte, what
// the windowed export writes from a full decode of the sheet.
#include <gtest/gtest.h>
#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Messages.h"
#include "ProcSrc.h"
#include "TestSheets.h"
#include "cli/ExportSheet.h"
#include "picture/FrameDecode.h"
#include "picture/FrameFile.h"
#include "picture/JpegImage.h"

namespace fs = std::filesystem;

namespace {

// Every kind of sheet the export meets; small, but each large enough for its layout's crop.
const TSheetRecipe kSheets[] = {
    {.Name = "Baseline420Large", .Width = 1280, .Height = 1000},
    {.Name = "Baseline420Small", .Width = 1000, .Height = 700},
    {.Name = "Baseline444Small", .Width = 1000, .Height = 700, .HSample = 1, .VSample = 1},
    {.Name = "Baseline422Small", .Width = 1000, .Height = 700, .HSample = 2, .VSample = 1},
    {.Name = "ProgressiveLarge", .Width = 1280, .Height = 1000, .Progressive = true},
    {.Name = "ProgressiveSmall", .Width = 1000, .Height = 700, .Progressive = true},
    {.Name = "Progressive444Small",
     .Width = 1000,
     .Height = 700,
     .HSample = 1,
     .VSample = 1,
     .Progressive = true},
    {.Name = "GrayscaleLarge", .Width = 1280, .Height = 1000, .Grayscale = true},
    {.Name = "GrayscaleProgressiveSmall",
     .Width = 1000,
     .Height = 700,
     .Grayscale = true,
     .Progressive = true},
    {.Name = "RestartMarkersSmall", .Width = 1000, .Height = 700, .RestartRows = 1},
    {.Name = "TruncatedLarge", .Width = 1280, .Height = 1000, .KeepFraction = 0.55},
    {.Name = "TruncatedProgressiveSmall",
     .Width = 1000,
     .Height = 700,
     .Progressive = true,
     .KeepFraction = 0.5},
    {.Name = "ShortLarge1280x720", .Width = 1280, .Height = 720},
    {.Name = "OddSize1001x703", .Width = 1001, .Height = 703},
    {.Name = "TinySmaller100x80", .Width = 100, .Height = 80},
};

}  // namespace

void PrintTo(const TSheetRecipe& recipe, std::ostream* os) {
  *os << recipe.Name;
}

namespace {

TBitmap FullDecode(const std::string& file) {
  TJPEGImage image;
  image.LoadFromFile(file);
  TBitmap sheet;
  image.DecodeTo(sheet, 24);
  return sheet;
}

// Makes the sheet's file in folder and loads it.
TJPEGImage LoadNewSheet(const TempFolder& folder, const TSheetRecipe& recipe) {
  const std::string file = folder / (recipe.Name + ".jpg");
  WriteFileBytes(file, MakeSheetJpeg(recipe));
  TJPEGImage image;
  image.LoadFromFile(file);
  return image;
}

// What the convert button writes for frame number n of a decoded sheet.
std::vector<std::uint8_t> WindowedFrameFile(const TBitmap& sheet, int n) {
  const TSheetLayout& layout = LayoutForWidth(sheet.Width());
  TBitmap frame(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  CopyFrame(n - 1, layout, frame, sheet);
  return EncodeFrameFile(frame);
}

class ExportIdentityTest : public testing::TestWithParam<TSheetRecipe> {
 protected:
  void SetUp() override {
    sheetFile_ = folder_ / (GetParam().Name + ".jpg");
    WriteFileBytes(sheetFile_, MakeSheetJpeg(GetParam()));
  }
  TempFolder folder_;
  std::string sheetFile_;
};

TEST_P(ExportIdentityTest, FilesAreThoseOfTheWindowedExport) {
  const TBitmap sheet = FullDecode(sheetFile_);
  ExportSheet(sheetFile_, folder_.Path());
  for (int n = 1; n <= FrameCount; ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> written = ReadFileBytes(FramePath(folder_.Path(), n));
    const std::vector<std::uint8_t> expected = WindowedFrameFile(sheet, n);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
}

// Pixels of rect, as far as it lies in the picture, where the part differs from the full decode.
int DifferingPixels(const TSheetPart& part, const TBitmap& full, const TSheetRect& rect) {
  const int bytes = full.BytesPerPixel();
  int wrong = 0;
  for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, full.Height()); ++y) {
    for (int x = std::max(rect.Left, 0); x < std::min(rect.Right, full.Width()); ++x) {
      const int px = x - part.Left, py = y - part.Top;
      if (px < 0 || py < 0 || px >= part.Bitmap.Width() || py >= part.Bitmap.Height() ||
          std::memcmp(part.Bitmap.ScanLine(py) + px * bytes, full.ScanLine(y) + x * bytes,
                      static_cast<std::size_t>(bytes)) != 0) {
        ++wrong;
      }
    }
  }
  return wrong;
}

// Any rectangle, also far from the picture's left edge where the crop's margin counts, and
// partly or wholly outside the picture.
TEST_P(ExportIdentityTest, PartHoldsThePixelsOfTheFullDecode) {
  const TBitmap full = FullDecode(sheetFile_);
  TJPEGImage image;
  image.LoadFromFile(sheetFile_);
  const int w = full.Width(), h = full.Height();
  const TSheetRect rects[] = {
      {0, 0, w, h},
      {w / 3 + 5, h / 4 + 3, w / 2 + 7, h / 2 + 1},
      {w - 37, h - 21, w, h},
      {17, 33, 129, 77},
      {w / 2, 0, w / 2 + 1, h},
      {w - 5, h - 5, w + 300, h + 300},
      {w + 10, 5, w + 50, 50},
      {10, h + 5, 50, h + 50},
      FramesRect(LayoutForWidth(w)),
  };
  for (const TSheetRect& rect : rects) {
    SCOPED_TRACE(testing::Message()
                 << rect.Left << "," << rect.Top << " - " << rect.Right << "," << rect.Bottom);
    const TSheetPart part = DecodeSheetPart(image, rect, 24);
    ASSERT_EQ(part.Bitmap.PixelFormat(), full.PixelFormat());
    EXPECT_EQ(part.Bitmap.Palette(), full.Palette());
    EXPECT_GE(part.Left, 0);
    EXPECT_GE(part.Top, 0);
    EXPECT_LE(part.Left + part.Bitmap.Width(), w);
    EXPECT_LE(part.Top + part.Bitmap.Height(), h);
    EXPECT_EQ(DifferingPixels(part, full, rect), 0);
  }
}

// The 8-bit output of a colour sheet (a display of 8 bits or less) is quantized over the whole
// picture's colours; the part must keep that palette and its dithering.
TEST(SheetPartTest, EightBitDisplayGivesTheFullDecodesPaletteAndPixels) {
  TempFolder folder;
  const TJPEGImage image = LoadNewSheet(folder, {.Name = "colour", .Width = 700, .Height = 520});
  TBitmap full;
  image.DecodeTo(full, 8);
  const TSheetRect rect{100, 50, 400, 300};
  const TSheetPart part = DecodeSheetPart(image, rect, 8);
  ASSERT_EQ(part.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(part.Bitmap.Palette(), full.Palette());
  EXPECT_EQ(DifferingPixels(part, full, rect), 0);
}

INSTANTIATE_TEST_SUITE_P(Sheets, ExportIdentityTest, testing::ValuesIn(kSheets),
                         [](const auto& info) { return info.param.Name; });

// A 24-bit BMP, or an 8-bit one with its palette, as djpeg writes them: the colour of (x, y).
class TBmpReader {
 public:
  explicit TBmpReader(std::vector<std::uint8_t> bytes) : b_(std::move(bytes)) {}
  int Width() const { return static_cast<int>(Get32(18)); }
  int Height() const { return static_cast<int>(Get32(22)); }
  std::uint32_t PixelRGB(int x, int y) const {
    const int bits = b_[28];
    const std::size_t stride = (static_cast<std::size_t>(Width()) * bits / 8 + 3) & ~std::size_t{3};
    const std::uint8_t* p = &b_[Get32(10) + stride * static_cast<std::size_t>(Height() - 1 - y) +
                                static_cast<std::size_t>(x) * bits / 8];
    if (bits == 8) p = &b_[14 + Get32(14) + 4u * *p];  // palette entries: blue, green, red, 0
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }

 private:
  std::uint32_t Get32(std::size_t at) const {
    return b_[at] | (b_[at + 1] << 8) | (b_[at + 2] << 16) | (std::uint32_t{b_[at + 3]} << 24);
  }
  std::vector<std::uint8_t> b_;
};

// libjpeg-turbo's own djpeg, asked for the same decoding, gives the pixels of every frame file.
TEST(DjpegOracleTest, FramePixelsAreThoseDjpegDecodes) {
  const TSheetRecipe recipes[] = {
      {.Name = "baseline", .Width = 1280, .Height = 1000},
      {.Name = "progressive", .Width = 1000, .Height = 700, .Progressive = true},
      {.Name = "gray", .Width = 1280, .Height = 1000, .Grayscale = true},
  };
  TempFolder folder;
  for (const TSheetRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe.Name);
    const std::string sheet = folder / (recipe.Name + ".jpg");
    const std::string decoded = folder / (recipe.Name + ".bmp");
    WriteFileBytes(sheet, MakeSheetJpeg(recipe));
    const std::string command = std::string("djpeg -bmp ") +
                                (recipe.Grayscale ? "-colors 236 " : "") + "-outfile '" + decoded +
                                "' '" + sheet + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const TBmpReader djpeg(ReadFileBytes(decoded));
    ASSERT_EQ(djpeg.Width(), recipe.Width);

    const std::string out = folder / recipe.Name;
    fs::create_directory(out);
    ExportSheet(sheet, out);
    const TSheetLayout& layout = LayoutForWidth(recipe.Width);
    for (int n = 1; n <= FrameCount; ++n) {
      const TBmpReader frame(ReadFileBytes(FramePath(out, n)));
      const int left = layout.XOffset + layout.CellWidth * ((n - 1) % 4);
      const int top = layout.YOffset + layout.CellHeight * ((n - 1) / 4);
      int wrong = 0;
      for (int y = 0; y < layout.FrameHeight; ++y) {
        for (int x = 0; x < layout.FrameWidth; ++x) {
          if (frame.PixelRGB(x, y) != djpeg.PixelRGB(left + x, top + y)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "frame " << n;
    }
  }
}

// The saving is real: a colour sheet wider than its frames is cut down to them and a margin,
// and nothing above the frames is kept.
TEST(SheetPartTest, ColourSheetIsDecodedOnlyAroundTheFrames) {
  TempFolder folder;
  const TJPEGImage image = LoadNewSheet(folder, {.Name = "wide", .Width = 1000, .Height = 700});
  const TSheetPart part = DecodeSheetPart(image, FramesRect(SmallLayout), 24);
  EXPECT_LT(part.Bitmap.Width(), 1000);
  EXPECT_EQ(part.Top, SmallLayout.YOffset);
  EXPECT_EQ(part.Bitmap.Height(), 474 - SmallLayout.YOffset);
}

// A second scan after the only one of a sequential picture: the library stops at the end.
std::vector<std::uint8_t> WithSecondScan(std::vector<std::uint8_t> bytes) {
  bytes.resize(bytes.size() - 2);  // the end-of-image marker
  bytes.insert(bytes.end(),
               {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9});
  return bytes;
}

// A second start-of-image marker after the restart marker that ends MCU row `row` (a sheet made
// with a restart marker every row): the library stops there.
std::vector<std::uint8_t> WithStartOfImageAfterRow(std::vector<std::uint8_t> bytes, int row) {
  int seen = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7 && seen++ == row) {
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i) + 2, {0xFF, 0xD8});
      return bytes;
    }
  }
  ADD_FAILURE() << "no restart marker after row " << row;
  return bytes;
}

// A sheet of one scan is read only down to its frames: damage below them goes unseen, and the
// frames are those of the undamaged sheet's full decode. The full decode refuses the same file.
TEST(SheetPartTest, DamageBelowTheFramesOfOneScanDoesNotStopTheExport) {
  TempFolder folder;
  const TSheetRecipe restarts{.Name = "r", .Width = 1000, .Height = 700, .RestartRows = 1};
  struct TCase {
    const char* name;
    TSheetRecipe recipe;
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
  };
  const TCase cases[] = {
      {"trailing", {.Name = "t", .Width = 1000, .Height = 700}, WithSecondScan},
      // Shorter than the frames' first row: nothing of it is needed.
      {"trailingshort", {.Name = "s", .Width = 1280, .Height = 30}, WithSecondScan},
      // The frames end at row 474, in MCU row 29; row 31 ends at 512.
      {"midway", restarts, [](auto bytes) { return WithStartOfImageAfterRow(bytes, 31); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sound = folder / (std::string(c.name) + "-sound.jpg");
    const std::string damaged = folder / (std::string(c.name) + ".jpg");
    WriteFileBytes(sound, MakeSheetJpeg(c.recipe));
    WriteFileBytes(damaged, c.damage(ReadFileBytes(sound)));
    EXPECT_THROW(FullDecode(damaged), EJpegError);

    const TBitmap sheet = FullDecode(sound);
    const std::string out = folder / c.name;
    fs::create_directory(out);
    ASSERT_NO_THROW(ExportSheet(damaged, out));
    for (int n = 1; n <= FrameCount; ++n) {
      EXPECT_TRUE(ReadFileBytes(FramePath(out, n)) == WindowedFrameFile(sheet, n)) << n;
    }
  }
}

// A sheet that the windowed program refuses (damaged, not a JPEG, empty, CMYK, too many scans)
// is refused here in the same words and no file is written; for a sheet of several scans also
// when the damage lies after its last row.
TEST(SheetPartTest, RefusedSheetsAreRefusedAsTheFullDecodeRefusesThem) {
  TempFolder folder;
  struct TCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const TCase cases[] = {
      {"progressivetrailing",
       WithSecondScan(
           MakeSheetJpeg({.Name = "p", .Width = 1000, .Height = 700, .Progressive = true}))},
      {"notjpeg", {'B', 'M', 1, 2, 3, 4}},
      {"empty", {}},
      {"cmyk", MakeSheetJpeg({.Name = "cmyk", .Width = 700, .Height = 500, .Cmyk = true})},
      // 600 empty scans: refused for the time they would take, not decoded part by part.
      {"manyscans", ReadFileBytes(KINOQ_FUZZ_SOURCE "/regressions/many-scans.jpg")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / (std::string(c.name) + ".jpg");
    WriteFileBytes(file, c.bytes);
    std::string fullMessage;
    try {
      FullDecode(file);
    } catch (const EKinoqError& e) {
      fullMessage = e.what();
    }
    ASSERT_FALSE(fullMessage.empty()) << "the full decode accepts the file";
    const std::string out = folder / c.name;
    fs::create_directory(out);
    try {
      ExportSheet(file, out);
      ADD_FAILURE() << "the export accepted the file";
    } catch (const EKinoqError& e) {
      EXPECT_EQ(e.what(), fullMessage);
    }
    EXPECT_TRUE(fs::is_empty(out));
  }
}

}  // namespace
