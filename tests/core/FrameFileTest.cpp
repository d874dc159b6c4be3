// The frame files, byte by byte, and their names.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "ProcSrc.h"
#include "TestFolder.h"
#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "picture/Bitmap.h"
#include "picture/FrameFile.h"

namespace {

std::uint32_t Get16(const TBytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t Get32(const TBytes& b, std::size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// A 24-bit frame whose pixel (x, y) is blue x, green y, red x + y (all mod 256).
TBitmap PatternFrame(int width, int height) {
  TBitmap frame(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = frame.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
    }
  }
  return frame;
}

struct FrameSize {
  const char* name;
  const TSheetLayout* layout;
  std::uint32_t fileSize;
};

void PrintTo(const FrameSize& s, std::ostream* os) {
  *os << s.name;
}

class FrameFileLayout : public testing::TestWithParam<FrameSize> {};

TEST_P(FrameFileLayout, HeaderFieldsSizeAndBottomUpRows) {
  const FrameSize& s = GetParam();
  const int width = s.layout->FrameWidth, height = s.layout->FrameHeight;
  const TBytes file = EncodeFrameFile(PatternFrame(width, height));

  ASSERT_EQ(file.size(), s.fileSize);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Get32(file, 2), s.fileSize);
  EXPECT_EQ(Get16(file, 6), 0u);
  EXPECT_EQ(Get16(file, 8), 0u);
  EXPECT_EQ(Get32(file, 10), 54u);
  EXPECT_EQ(Get32(file, 14), 40u);
  EXPECT_EQ(Get32(file, 18), static_cast<std::uint32_t>(width));
  EXPECT_EQ(Get32(file, 22), static_cast<std::uint32_t>(height));
  EXPECT_EQ(Get16(file, 26), 1u);
  EXPECT_EQ(Get16(file, 28), 24u);
  EXPECT_EQ(Get32(file, 30), 0u);
  EXPECT_EQ(Get32(file, 34), s.fileSize - 54);
  for (std::size_t at : {38u, 42u, 46u, 50u}) EXPECT_EQ(Get32(file, at), 0u) << "offset " << at;

  // The first pixel byte is the blue of the bottom-left pixel: x 0.
  EXPECT_EQ(file[54], 0);
  EXPECT_EQ(file[55], static_cast<std::uint8_t>(height - 1));
  // Every row, bottom-up, blue-green-red.
  std::size_t at = 54;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x, at += 3) {
      ASSERT_EQ(file[at], static_cast<std::uint8_t>(x)) << x << "," << y;
      ASSERT_EQ(file[at + 1], static_cast<std::uint8_t>(y)) << x << "," << y;
      ASSERT_EQ(file[at + 2], static_cast<std::uint8_t>(x + y)) << x << "," << y;
    }
  }
  EXPECT_EQ(at, file.size());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameFileLayout,
                         testing::Values(FrameSize{"Large", &LargeLayout, 186'678},
                                         FrameSize{"Small", &SmallLayout, 46'710}));

TEST(FrameFile, RowsOfAnOddWidthArePaddedWithZeros) {
  TBitmap frame = PatternFrame(5, 2);  // 15 bytes a row, padded to 16
  // Whatever the bitmap's own padding holds, the file's is zero.
  for (int y = 0; y < 2; ++y) frame.ScanLine(y)[15] = 0xFF;
  const TBytes file = EncodeFrameFile(frame);
  ASSERT_EQ(file.size(), 54u + 2 * 16);
  EXPECT_EQ(Get32(file, 34), 32u);
  EXPECT_EQ(file[54 + 15], 0);
  EXPECT_EQ(file[54 + 16 + 15], 0);
  EXPECT_EQ(file[54 + 16 + 1], 0);  // the top row comes last; its first green is y = 0
  EXPECT_EQ(file[54 + 1], 1);       // the bottom row's green is y = 1
}

// A frame's file read where the frame lies in a larger bitmap is the file of the frame cut out:
// the rectangle's rows only, bottom-up, each padded with zeros.
TEST(FrameFile, AFrameReadWhereItLiesIsTheFrameCutOut) {
  const TBitmap sheet = PatternFrame(23, 9);
  for (const TSheetRect rect : {TSheetRect{0, 0, 23, 9}, TSheetRect{3, 2, 8, 7},
                                TSheetRect{22, 8, 23, 9}, TSheetRect{1, 0, 21, 9}}) {
    SCOPED_TRACE(testing::Message() << rect.Left << "," << rect.Top);
    TBitmap cut(rect.Right - rect.Left, rect.Bottom - rect.Top, TPixelFormat::pf24bit);
    for (int y = 0; y < cut.Height(); ++y) {
      for (int x = 0; x < cut.Width(); ++x) {
        std::memcpy(cut.ScanLine(y) + 3 * x, sheet.ScanLine(rect.Top + y) + 3 * (rect.Left + x), 3);
      }
    }
    EXPECT_EQ(Joined(TFrameFilePieces(sheet, rect).Pieces()), EncodeFrameFile(cut));
    // The same frame in a sheet stored upside down, its bottom row first.
    TBitmap upsideDown(sheet.Width(), sheet.Height(), TPixelFormat::pf24bit);
    for (int y = 0; y < sheet.Height(); ++y) {
      std::memcpy(upsideDown.ScanLine(sheet.Height() - 1 - y), sheet.ScanLine(y), sheet.Stride());
    }
    const TSheetRect flipped{rect.Left, sheet.Height() - rect.Bottom, rect.Right,
                             sheet.Height() - rect.Top};
    EXPECT_EQ(Joined(TFrameFilePieces(upsideDown, flipped, TRowsStored::UpsideDown).Pieces()),
              EncodeFrameFile(cut));
  }
  // Rows of whole 4-byte words that follow one another in memory go as one block.
  const TBitmap even = PatternFrame(8, 5);
  EXPECT_EQ(TFrameFilePieces(even, {0, 0, 8, 5}, TRowsStored::UpsideDown).Pieces().size(), 2u);
  EXPECT_EQ(TFrameFilePieces(even, {0, 0, 8, 5}).Pieces().size(), 6u);
  EXPECT_THROW(TFrameFilePieces(sheet, (TSheetRect{20, 0, 24, 9})), std::logic_error);
  EXPECT_THROW(TFrameFilePieces(TBitmap(4, 4, TPixelFormat::pf8bit), (TSheetRect{0, 0, 4, 4})),
               std::logic_error);
}

struct PathCase {
  const char* folder;
  int number;
  const char* path;
};

TEST(FrameFile, PathsJoinTheFolderAndTheNumberedName) {
  for (const PathCase& c :
       {PathCase{"out", 1, "out/Kinoq01.bmp"}, PathCase{"out/", 1, "out/Kinoq01.bmp"},
        PathCase{"/tmp/a b/", 16, "/tmp/a b/Kinoq16.bmp"}, PathCase{"", 9, "Kinoq09.bmp"},
        PathCase{"/", 10, "/Kinoq10.bmp"}}) {
    EXPECT_EQ(FramePath(c.folder, c.number), c.path);
  }
  for (const auto& [number, name] : {std::pair{1, "Kinoq01.bmp"}, std::pair{9, "Kinoq09.bmp"},
                                     std::pair{10, "Kinoq10.bmp"}, std::pair{16, "Kinoq16.bmp"}}) {
    EXPECT_EQ(FrameFileName(number), name);
  }
}

}  // namespace
