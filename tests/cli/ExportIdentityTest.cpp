// kinoquad-export decodes only what the frames need: the part's pixels must be those of the full
// decode, and its files, byte for byte, what the windowed export writes from the full decode.
#include <gtest/gtest.h>
#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Djpeg.h"
#include "FrameFiles.h"
#include "ProcSrc.h"
#include "TestSheets.h"
#include "cli/ExportSheet.h"
#include "export/FrameExport.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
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
    {.Name = "GrayscaleShort1280x720", .Width = 1280, .Height = 720, .Grayscale = true},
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
TJPEGImage LoadNewSheet(const TTestFolder& folder, const TSheetRecipe& recipe) {
  TJPEGImage image;
  image.LoadFromFile(WriteSheetJpeg(folder, recipe));
  return image;
}

const TSheetRecipe& Recipe(const std::string& name) {
  return *std::find_if(std::begin(kSheets), std::end(kSheets),
                       [&](const TSheetRecipe& r) { return r.Name == name; });
}

class SheetPartPixels : public testing::TestWithParam<TSheetRecipe> {
 protected:
  void SetUp() override { sheetFile_ = WriteSheetJpeg(folder_, GetParam()); }
  TTestFolder folder_;
  std::string sheetFile_;
};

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
TEST_P(SheetPartPixels, PartHoldsThePixelsOfTheFullDecode) {
  const TBitmap full = FullDecode(sheetFile_);
  TJPEGImage image;
  image.LoadFromFile(sheetFile_);
  const int w = full.Width(), h = full.Height();
  const TSheetRect rects[] = {
      {0, 0, w, h},
      {w / 3 + 5, h / 4 + 3, w / 2 + 7, h / 2 + 1},
      {w - 37, h - 21, w, h},
      {17, 33, 129, 77},
      // Crops whose edges fall on, before and after iMCU boundaries, far enough from the picture's
      // left edge that the crop starts inside it.
      {64, 7, 128, 40},
      {65, 9, 127, 31},
      {97, 11, 161, 20},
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
  TTestFolder folder;
  TJPEGImage image = LoadNewSheet(folder, {.Name = "colour", .Width = 700, .Height = 520});
  TBitmap full;
  image.DecodeTo(full, 8);
  const TSheetRect rect{100, 50, 400, 300};
  const TSheetPart part = DecodeSheetPart(image, rect, 8);
  ASSERT_EQ(part.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(part.Bitmap.Palette(), full.Palette());
  EXPECT_EQ(DifferingPixels(part, full, rect), 0);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetPartPixels, testing::ValuesIn(kSheets),
                         [](const auto& info) { return info.param.Name; });

// kinoquad-export through its whole road (ExportSheet: load, part decode, WriteFrames from the
// part) writes exactly the files that WriteFrames writes from the full decode, as the convert
// button does: on sheets whose frames lie inside, reach past the bottom, past the right edge
// and the bottom of a tiny sheet, on an odd size and on grayscale (palette) ones, one of them
// reaching past its bottom.
TEST(ExportSheetTest, FilesAreThoseOfTheFullDecode) {
  TTestFolder folder;
  for (const char* name :
       {"Baseline420Large", "ShortLarge1280x720", "TinySmaller100x80", "OddSize1001x703",
        "GrayscaleProgressiveSmall", "GrayscaleShort1280x720"}) {
    SCOPED_TRACE(name);
    const TSheetRecipe& recipe = Recipe(name);
    const std::string sheetFile = WriteSheetJpeg(folder, recipe);
    const std::string windowed = folder / (recipe.Name + "-windowed");
    const std::string exported = folder / (recipe.Name + "-exported");
    fs::create_directory(windowed);
    fs::create_directory(exported);
    const TBitmap sheet = FullDecode(sheetFile);
    WriteFrames(sheet, LayoutForWidth(sheet.Width()), windowed);
    ExportSheet(sheetFile, exported);
    const TListing expected = ListFolder(windowed);
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(ListFolder(exported), expected);
  }
}

// libjpeg-turbo's own djpeg, asked for the same decoding, gives the pixels of every frame file.
TEST(ExportSheetTest, FramePixelsAreThoseDjpegDecodes) {
  const TSheetRecipe recipes[] = {
      {.Name = "baseline", .Width = 1280, .Height = 1000},
      {.Name = "progressive", .Width = 1000, .Height = 700, .Progressive = true},
      {.Name = "gray", .Width = 1280, .Height = 1000, .Grayscale = true},
  };
  TTestFolder folder;
  for (const TSheetRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe.Name);
    const std::string sheet = WriteSheetJpeg(folder, recipe);
    const TPicture djpeg = DecodeWithDjpeg(sheet, recipe.Grayscale ? "-colors 236" : "");
    ASSERT_EQ(djpeg.Width, recipe.Width);

    const std::string out = folder / recipe.Name;
    fs::create_directory(out);
    ExportSheet(sheet, out);
    const TSheetLayout& layout = LayoutForWidth(recipe.Width);
    for (int n = 1; n <= FrameCount; ++n) {
      // A frame file: 54 header bytes, then rows bottom-up of blue, green, red (no padding at
      // these widths).
      const TBytes file = ReadFileBytes(out + "/" + FrameName(n));
      ASSERT_EQ(file.size(), 54u + 3u * layout.FrameWidth * layout.FrameHeight);
      const auto [left, top] = FrameOrigin(n - 1, layout);
      int wrong = 0;
      for (int y = 0; y < layout.FrameHeight; ++y) {
        const std::uint8_t* p =
            &file[54 +
                  3 * static_cast<std::size_t>(layout.FrameHeight - 1 - y) * layout.FrameWidth];
        for (int x = 0; x < layout.FrameWidth; ++x, p += 3) {
          const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (p[1] << 8) | p[0];
          if (rgb != djpeg.At(left + x, top + y)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "frame " << n;
    }
  }
}

// The saving is real: a colour sheet wider than its frames is cut down to them and a margin,
// and nothing above the frames is kept.
TEST(SheetPartTest, ColourSheetIsDecodedOnlyAroundTheFrames) {
  TTestFolder folder;
  TJPEGImage image = LoadNewSheet(folder, {.Name = "wide", .Width = 1000, .Height = 700});
  const TSheetPart part = DecodeSheetPart(image, FramesRect(SmallLayout), 24);
  EXPECT_LT(part.Bitmap.Width(), 1000);
  EXPECT_EQ(part.Top, SmallLayout.YOffset);
  EXPECT_EQ(part.Bitmap.Height(), 474 - SmallLayout.YOffset);
}

// A file that ends before the data of the frames' rows (or, of several scans, before its end) is
// told as cut short, the full decode filling the rest as the windows show it; one that ends
// below them is not.
TEST(SheetPartTest, AFileThatEndsBeforeTheFramesIsCutShort) {
  TTestFolder folder;
  const std::pair<const char*, bool> cases[] = {
      {"TruncatedLarge", true},
      {"TruncatedProgressiveSmall", true},
      {"Baseline420Large", false},
      {"ProgressiveSmall", false},
  };
  for (const auto& [name, cutShort] : cases) {
    SCOPED_TRACE(name);
    const TSheetRecipe& recipe = Recipe(name);
    TJPEGImage image = LoadNewSheet(folder, recipe);
    EXPECT_EQ(DecodeSheetPart(image, FramesRect(LayoutForWidth(recipe.Width)), 24).CutShort,
              cutShort);
    EXPECT_NO_THROW(FullDecode(folder / (recipe.Name + ".jpg")));
  }
  TSheetRecipe below{.Name = "below", .Width = 1000, .Height = 1000, .KeepFraction = 0.9};
  TJPEGImage image = LoadNewSheet(folder, below);
  EXPECT_FALSE(DecodeSheetPart(image, FramesRect(SmallLayout), 24).CutShort);
}

// A sheet whose body is left to the decode is read as the decode goes: a file that has shrunk
// since its size was taken fails as a read error, not as a picture that ends early.
TEST(SheetPartTest, FileThatShrinksBeforeTheDecodeReadsItIsAReadError) {
  TTestFolder folder;
  const std::string file =
      WriteSheetJpeg(folder, {.Name = "shrinks", .Width = 1280, .Height = 1000});
  ASSERT_GT(fs::file_size(file), 200u << 10);
  TJPEGImage image;
  image.LoadFromFile(file, {}, TBodyRead::AsDecoded);
  fs::resize_file(file, 100 << 10);
  try {
    DecodeSheetPart(image, FramesRect(LargeLayout), 24);
    ADD_FAILURE() << "the decode went on past the file's end";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), EKinoqError(msg::ReadError).what());
  }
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
  TTestFolder folder;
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
    const std::vector<TBytes> expected = ExpectedFrameFiles(sheet, LayoutForWidth(sheet.Width()));
    const std::string out = folder / c.name;
    fs::create_directory(out);
    ASSERT_NO_THROW(ExportSheet(damaged, out));
    for (int n = 1; n <= FrameCount; ++n) {
      EXPECT_TRUE(ReadFileBytes(out + "/" + FrameName(n)) == expected[n - 1]) << n;
    }
  }
}

// A sheet that the windowed program refuses (damaged, not a JPEG, empty, CMYK, too many scans)
// is refused here in the same words and no file is written; for a sheet of several scans also
// when the damage lies after its last row.
TEST(SheetPartTest, RefusedSheetsAreRefusedAsTheFullDecodeRefusesThem) {
  TTestFolder folder;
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
