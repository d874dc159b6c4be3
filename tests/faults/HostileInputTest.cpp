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

TEST(HostileInput, HugeHeaderInTinyFileFailsWithoutAllocating) {
  // 631 bytes announcing 60000 x 60000 pixels: 10.8 GB as a 24-bit bitmap.
  TJPEGImage jpeg;
  jpeg.LoadFromFile(KINOQ_FUZZ_CORPUS "/huge-header.jpg");
  EXPECT_EQ(jpeg.Width(), 60000);
  EXPECT_EQ(jpeg.Height(), 60000);

  const long before = PeakMemoryKiB();
  for (const int displayBits : {24, 8}) {
    TBitmap bitmap;
    try {
      jpeg.DecodeTo(bitmap, displayBits);
      ADD_FAILURE() << "decoded";
    } catch (const EKinoqError& e) {
      EXPECT_EQ(std::string(e.what()), "画像が大きすぎます (60000 × 60000)");
    }
    EXPECT_TRUE(bitmap.Empty());
  }
  EXPECT_LT(PeakMemoryKiB() - before, 64 * 1024);
}

}  // namespace
