// Files made to hurt the decoder: each fails with a clear message, quickly and without taking
// memory that its content does not justify.
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "Messages.h"
#include "picture/JpegImage.h"

namespace {

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct THostileCase {
  const char* file;
  int width;
  const char* message;
};

TEST(HostileInput, FailsWithClearMessageWithoutAllocating) {
  const THostileCase cases[] = {
      // 631 bytes announcing 60000 x 60000 pixels: 10.8 GB as a 24-bit bitmap.
      {KINOQ_FUZZ_SOURCE "/corpus/huge-header.jpg", 60000, "画像が大きすぎます (60000 × 60000)"},
      // 8.6 KB: a sheet-sized progressive header and 600 empty scans, each a pass over the picture.
      {KINOQ_FUZZ_SOURCE "/regressions/many-scans.jpg", 1280,
       "JPEG のスキャンが多すぎます (500 を超えています)"},
  };
  for (const THostileCase& c : cases) {
    SCOPED_TRACE(c.file);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(c.file);
    EXPECT_EQ(jpeg.Width(), c.width);

    const long before = PeakMemoryKiB();
    for (const int displayBits : {24, 8}) {
      TBitmap bitmap;
      try {
        jpeg.DecodeTo(bitmap, displayBits);
        ADD_FAILURE() << "decoded at " << displayBits << " bits";
      } catch (const EKinoqError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_TRUE(bitmap.Empty());
    }
    EXPECT_LT(PeakMemoryKiB() - before, 64 * 1024);
  }
}

}  // namespace
