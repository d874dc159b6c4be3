// Files made to hurt the decoder: each fails with a clear message, quickly and without taking
// memory that its content does not justify.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Child.h"
#include "Command.h"
#include "ProcSrc.h"
#include "TestSheets.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

namespace {

struct THostileCase {
  const char* name;
  TBytes bytes;
  int width;
  const char* message;
};

constexpr const char* kHugeMessage = "画像 (60000 × 60000) が大きすぎます";
constexpr const char* kScansMessage = "JPEG のスキャンが画像の 16 回分を超えていて多すぎます";

// The header is refused before the picture's memory is taken: far less than the 10.8 GB a
// 60000 x 60000 bitmap needs, less than the 64 MiB allowed here. The growth is measured in a
// child, where it starts from this process's present size.
TEST(TimedHostileInput, FailsWithClearMessageBeforeAllocating) {
  const TSheetRecipe small{.Name = "small",
                           .Width = 64,
                           .Height = 48,
                           .AnnouncedWidth = 60000,
                           .AnnouncedHeight = 60000};
  TSheetRecipe progressive = small, gray = small;
  progressive.Progressive = true;
  gray.Grayscale = true;
  const TSheetRecipe coefficientScans{
      .Name = "scans", .Width = 1280, .Height = 1024, .Grayscale = true, .Scans = 60};
  const TSheetRecipe colourScans{.Name = "scans", .Width = 1280, .Height = 1024, .Scans = 200};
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
       kScansMessage},
      // Valid scans, far fewer than that, each coefficient refined on its own: each scan is a
      // pass over the blocks of its component.
      {"coefficient-scans-gray", MakeSheetJpeg(coefficientScans), 1280, kScansMessage},
      {"coefficient-scans-colour", MakeSheetJpeg(colourScans), 1280, kScansMessage},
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

// The progressive files that common encoders make of a photo-like picture, in colour and gray,
// pass the bound on their scans: cjpeg's, jpegtran's (libjpeg's own progression) and
// ImageMagick's, with the scans optimised.
TEST(HostileInput, ProgressiveFilesOfCommonEncodersAreDecoded) {
  TTestFolder folder;
  const std::string photo = folder / "photo.ppm";
  const std::string gray = folder / "photo.pgm";
  WriteFileBytes(
      photo,
      CommandOutput("djpeg -pnm " +
                    ShellQuoted(WriteSheetJpeg(
                        folder, {.Name = "photo", .Width = 1000, .Height = 750, .Quality = 95}))));
  WriteFileBytes(gray,
                 CommandOutput(KINOQ_CONVERT " " + ShellQuoted(photo) + " -colorspace Gray pgm:-"));
  const std::string commands[] = {
      "cjpeg -progressive %s",
      "cjpeg -progressive -grayscale %s",
      "cjpeg -optimize %s | jpegtran -progressive",
      KINOQ_CONVERT " %s -interlace JPEG jpg:-",
      KINOQ_CONVERT " %s -interlace JPEG -sampling-factor 1x1 -quality 98 jpg:-",
  };
  for (const std::string& input : {photo, gray}) {
    for (std::string command : commands) {
      command.replace(command.find("%s"), 2, ShellQuoted(input));
      SCOPED_TRACE(command);
      const std::string file = folder / "progressive.jpg";
      WriteFileBytes(file, CommandOutput(command));
      TJPEGImage jpeg;
      jpeg.LoadFromFile(file);
      TBitmap bitmap;
      EXPECT_NO_THROW(jpeg.DecodeTo(bitmap, 24));
      EXPECT_NO_THROW(DecodeSheetPart(jpeg, FramesRect(SmallLayout), 24));
    }
  }
}

// Bytes the process has read so far (its "rchar").
long BytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string field; io >> field;) {
    long value = 0;
    io >> value;
    if (field == "rchar:") return value;
  }
  return -1;
}

// A sound JPEG padded with zeros (a sparse file: no disk taken) to size bytes.
std::string Padded(const TTestFolder& folder, long long size) {
  const std::string path = folder / ("padded" + std::to_string(size) + ".jpg");
  WriteFileBytes(path, ReadFileBytes(KINOQ_FUZZ_SOURCE "/corpus/baseline-small.jpg"));
  if (::truncate(path.c_str(), size) != 0) throw std::runtime_error("truncate failed");
  return path;
}

// A file is read no further than twice its raw pixels and 8 MiB for markers: one byte more and
// it is refused, naming the cap, after reading only its start.
TEST(HostileInput, FilesFarBeyondTheirPixelsAreRefusedUnread) {
  TTestFolder folder;
  TJPEGImage header;
  header.LoadFromFile(KINOQ_FUZZ_SOURCE "/corpus/baseline-small.jpg");
  const long long cap = 3LL * header.Width() * header.Height() * 2 + (8 << 20);

  TJPEGImage atCap;
  ASSERT_NO_THROW(atCap.LoadFromFile(Padded(folder, cap)));
  EXPECT_EQ(atCap.Width(), header.Width());
  EXPECT_EQ(atCap.Data().size(), static_cast<std::size_t>(cap));

  std::string digits = std::to_string(cap);  // grouped by threes
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, 1, ',');
  for (const long long size : {cap + 1, 3LL << 30}) {
    const std::string path = Padded(folder, size);
    const auto result = InChild([] { return true; },
                                [&] {
                                  const long before = BytesRead();
                                  std::string message;
                                  try {
                                    TJPEGImage image;
                                    image.LoadFromFile(path);
                                  } catch (const EKinoqError& e) {
                                    message = e.what();
                                  }
                                  return std::to_string(BytesRead() - before) + " " + message;
                                });
    ASSERT_TRUE(result);
    const std::size_t space = result->find(' ');
    EXPECT_LT(std::stol(result->substr(0, space)), 1 << 20) << size;
    EXPECT_EQ(result->substr(space + 1),
              "JPEG ファイルが " + digits + " バイトを超えていて大きすぎます");
  }
}

// A JPEG with comment segments of count x 65533 bytes before its picture.
TBytes WithComments(int count) {
  TBytes bytes = ReadFileBytes(KINOQ_FUZZ_SOURCE "/corpus/baseline-small.jpg");
  TBytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
  comment.resize(2 + 0xFFFF, 'x');
  for (int i = 0; i < count; ++i) bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
  return bytes;
}

// A header is read as far as it goes, beyond the first bytes read, but markers before the
// picture's size is known count against the allowance alone.
TEST(HostileInput, LongHeadersAreReadToTheirEndWithinTheAllowance) {
  TTestFolder folder;
  TJPEGImage plain;
  plain.LoadFromFile(KINOQ_FUZZ_SOURCE "/corpus/baseline-small.jpg");
  TBitmap expected;
  plain.DecodeTo(expected, 24);

  const std::string longHeader = folder / "long.jpg";
  WriteFileBytes(longHeader, WithComments(5));  // 320 KiB of comments
  TJPEGImage image;
  image.LoadFromFile(longHeader);
  EXPECT_EQ(image.Width(), plain.Width());
  // The part decode goes on from the header as the load read it, from its first bytes.
  const TSheetPart part = DecodeSheetPart(image, {0, 0, image.Width(), image.Height()}, 24);
  ASSERT_EQ(part.Bitmap.Stride() * part.Bitmap.Height(), expected.Stride() * expected.Height());
  EXPECT_EQ(std::memcmp(part.Bitmap.Bits(), expected.Bits(), expected.Stride() * expected.Height()),
            0);
  TBitmap decoded;
  image.DecodeTo(decoded, 24);
  EXPECT_EQ(std::memcmp(decoded.Bits(), expected.Bits(), expected.Stride() * expected.Height()), 0);

  const std::string endless = folder / "endless.jpg";
  WriteFileBytes(endless, WithComments(130));  // 8.1 MiB of comments
  try {
    image.LoadFromFile(endless);
    ADD_FAILURE() << "loaded";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), "JPEG ファイルが 8,388,608 バイトを超えていて大きすぎます");
  }
}

// When libjpeg itself finds no memory for a picture, the user reads the program's own words.
TEST(HostileInput, LibraryOutOfMemoryIsReportedAsSuch) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
#endif
  TTestFolder folder;
  // The corpus's progressive picture announcing 10000 x 10000: 300 MB of coefficients.
  TBytes bytes = ReadFileBytes(KINOQ_FUZZ_SOURCE "/corpus/progressive.jpg");
  bool patched = false;
  for (std::size_t i = 0; i + 8 < bytes.size() && !patched; ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
      bytes[i + 5] = bytes[i + 7] = 10000 >> 8;
      bytes[i + 6] = bytes[i + 8] = 10000 & 0xFF;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  const std::string path = folder / "huge.jpg";
  WriteFileBytes(path, bytes);
  // Room for the program as it is and 64 MB more.
  const auto message = InChild([] { return LimitAddressSpaceGrowth(std::uint64_t{64} << 20); },
                               [&] {
                                 try {
                                   TJPEGImage image;
                                   image.LoadFromFile(path);
                                   TBitmap bitmap;
                                   image.DecodeTo(bitmap, 24);
                                   return std::string("decoded");
                                 } catch (...) {
                                   return ErrorMessage(std::current_exception());
                                 }
                               });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, MessageText(msg::OutOfMemory));
}

}  // namespace
