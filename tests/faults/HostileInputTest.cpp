// Files made to hurt the decoder: each fails with a clear message, quickly and without taking
// memory that its content does not justify.
#include <string>

#include <gtest/gtest.h>

#include "Child.h"
#include "Messages.h"
#include "TestSheets.h"
#include "picture/JpegImage.h"

namespace {

struct THostileCase {
  const char* name;
  TBytes bytes;
  int width;
  const char* message;
};

constexpr const char* kHugeMessage = "画像が大きすぎます (60000 × 60000)";

// The header is refused before the picture's memory is taken: far less than the 10.8 GB a
// 60000 x 60000 bitmap needs, less than the 64 MiB allowed here. The growth is measured in a
// child, where it starts from this process's present size.
TEST(HostileInput, FailsWithClearMessageBeforeAllocating) {
  const TSheetRecipe small{.Name = "small",
                           .Width = 64,
                           .Height = 48,
                           .AnnouncedWidth = 60000,
                           .AnnouncedHeight = 60000};
  TSheetRecipe progressive = small, gray = small;
  progressive.Progressive = true;
  gray.Grayscale = true;
  const THostileCase cases[] = {
      // 631 bytes of a one-pixel picture's data under a 60000 x 60000 header.
      {"huge-header.jpg", ReadFileBytes(KINOQ_FUZZ_SOURCE "/corpus/huge-header.jpg"), 60000,
       kHugeMessage},
      {"baseline", MakeSheetJpeg(small), 60000, kHugeMessage},
      {"progressive", MakeSheetJpeg(progressive), 60000, kHugeMessage},
      {"grayscale", MakeSheetJpeg(gray), 60000, kHugeMessage},
      // 8.6 KB: a sheet-sized progressive header and 600 empty scans, each a pass over the
      // picture.
      {"many-scans.jpg", ReadFileBytes(KINOQ_FUZZ_SOURCE "/regressions/many-scans.jpg"), 1280,
       "JPEG のスキャンが多すぎます (500 を超えています)"},
  };
  TTestFolder folder;
  for (const THostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / c.name;
    WriteFileBytes(file, c.bytes);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(file);
    EXPECT_EQ(jpeg.Width(), c.width);

    for (const int displayBits : {24, 8}) {
      // What the decode ended with, and whether it left the bitmap empty.
      const TMeasuredRun run = RunMeasured([&] {
        TBitmap bitmap;
        std::string outcome = "decoded";
        try {
          jpeg.DecodeTo(bitmap, displayBits);
        } catch (const EKinoqError& e) {
          outcome = e.what();
        }
        return outcome + (bitmap.Empty() ? "" : " (bitmap not empty)");
      });
      EXPECT_EQ(run.Result, c.message) << displayBits << " bits";
      EXPECT_LT(run.PeakGrowthKiB, 64 * 1024) << displayBits << " bits";
    }
  }
}

}  // namespace
