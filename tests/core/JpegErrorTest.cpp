// What loading and decoding report for files that are not a sheet the program can take.
#include <gtest/gtest.h>

#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "ProcSrc.h"
#include "TestFolder.h"
#include "TestSheets.h"
#include "messages/Messages.h"
#include "picture/Bitmap.h"
#include "picture/JpegImage.h"

namespace {

// The library's code carried by an EJpegError thrown by f; -1 when f threw nothing of the kind.
template <class F>
int JpegErrorCode(F f) {
  try {
    f();
  } catch (const EJpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG ｴﾗｰ #" + std::to_string(e.Code()));
    return e.Code();
  }
  // Reached only when f returns normally; an exception of another type passes on to the test.
  return -1;
}

// The text of the EKinoqError thrown by f, or "" when none was thrown.
template <class F>
std::string ErrorText(F f) {
  try {
    f();
  } catch (const EKinoqError& e) {
    return e.what();
  }
  return "";
}

TEST(LoadErrors, AFileThatIsNotAJpegFailsAtLoadWithNoSoi) {
  TTestFolder dir;
  const std::string path = dir.File("notes.jpg");
  const std::string text = "This is a text file, not a picture.\n";
  WriteFileBytes(path, TBytes(text.begin(), text.end()));
  TJPEGImage image;
  EXPECT_EQ(JpegErrorCode([&] { image.LoadFromFile(path); }), JERR_NO_SOI);
}

// An empty file is no error at load: it is reported by the decode, and until then the caller sees
// a width of 0.
TEST(LoadErrors, AZeroByteFileLoadsWithWidthZeroAndFailsToDecodeAsEmptyInput) {
  TTestFolder dir;
  const std::string path = dir.File("empty.jpg");
  WriteFileBytes(path, {});
  TJPEGImage image;
  ASSERT_NO_THROW(image.LoadFromFile(path));
  EXPECT_EQ(image.Width(), 0);
  // The bitmap starts at 5 by 5 so that a decode that cleared or resized it before failing would
  // show.
  TBitmap bitmap(5, 5, TPixelFormat::pf24bit);
  EXPECT_EQ(JpegErrorCode([&] { image.DecodeTo(bitmap, 24); }), JERR_INPUT_EMPTY);
  EXPECT_EQ(bitmap.Width(), 5) << "a failed decode leaves the bitmap as it was";
}

TEST(LoadErrors, ALoadThatFailsKeepsThePreviousPicture) {
  TTestFolder dir;
  TJPEGImage image;
  image.LoadFromFile(WriteSheetJpeg(dir, {.Name = "good", .Width = 48, .Height = 32}));
  // Start-of-image and end-of-image markers with nothing between them: the load gets past the SOI
  // check and fails later, with JERR_NO_IMAGE.
  WriteFileBytes(dir.File("bad.jpg"), TBytes{0xFF, 0xD8, 0xFF, 0xD9});  // no picture in it
  EXPECT_EQ(JpegErrorCode([&] { image.LoadFromFile(dir.File("bad.jpg")); }), JERR_NO_IMAGE);
  EXPECT_EQ(image.Width(), 48);
  // Decoding is tested as well as the width, since the failed load must spare both the old bytes
  // and the old header.
  TBitmap bitmap;
  EXPECT_NO_THROW(image.DecodeTo(bitmap, 24));
  EXPECT_EQ(bitmap.Width(), 48);
}

TEST(LoadErrors, NoFileIsLeftOpenOnAnyPath) {
  TTestFolder dir;
  const std::string good = WriteSheetJpeg(dir, {.Name = "good", .Width = 48, .Height = 32});
  const std::string text = dir.File("text.jpg");
  WriteFileBytes(text, TBytes(100, 'x'));
  // Counted after the files are written, so the only descriptors that can be added are those of
  // loading and decoding.
  const int before = OpenDescriptors();
  for (const std::string& path : {good, text, dir.File("missing.jpg"), dir.Path()}) {
    TJPEGImage image;
    try {
      image.LoadFromFile(path);
      TBitmap bitmap;
      image.DecodeTo(bitmap, 24);
    } catch (const EKinoqError&) {
    }
    // image is still alive here, so a descriptor it held past the decode would be counted too.
    EXPECT_EQ(OpenDescriptors(), before) << path;
  }
}

TEST(DecodeErrors, FourComponentJpegsAreRefusedWithAMessage) {
  TTestFolder dir;
  for (const bool ycck : {false, true}) {
    SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
    const std::string path = WriteSheetJpeg(
        dir, {.Name = "cmyk", .Width = 24, .Height = 16, .Cmyk = true, .Ycck = ycck});
    TJPEGImage image;
    // Loading must succeed, because the refusal belongs to DecodeTo; it is the same text at both
    // depths, and the bitmap stays empty.
    ASSERT_NO_THROW(image.LoadFromFile(path));
    EXPECT_EQ(image.Width(), 24);
    TBitmap bitmap;
    EXPECT_EQ(ErrorText([&] { image.DecodeTo(bitmap, 24); }), "CMYK の JPEG には対応していません");
    EXPECT_EQ(ErrorText([&] { image.DecodeTo(bitmap, 8); }), "CMYK の JPEG には対応していません");
    EXPECT_TRUE(bitmap.Empty());
  }
}

// The header announces 1280 columns over data made for 64, and the announced width is the one that
// picks the layout.
TEST(DecodeErrors, WidthIsTheHeadersEvenWhenTheDataSaysLess) {
  TTestFolder dir;
  const std::string path = WriteSheetJpeg(
      dir,
      {.Name = "wide", .Width = 64, .Height = 48, .AnnouncedWidth = 1280, .AnnouncedHeight = 48});
  TJPEGImage image;
  image.LoadFromFile(path);
  EXPECT_EQ(image.Width(), 1280);
  EXPECT_EQ(&LayoutForWidth(image.Width()), &LargeLayout);
  // The data runs out early: the library fills the rest, and no message is raised.
  TBitmap bitmap;
  EXPECT_NO_THROW(image.DecodeTo(bitmap, 24));
  EXPECT_EQ(bitmap.Width(), 1280);
  EXPECT_EQ(bitmap.Height(), 48);
}

}  // namespace
