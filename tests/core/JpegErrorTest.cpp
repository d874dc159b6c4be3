// What loading and decoding report for files that are not a sheet the program can take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "Messages.h"
#include "ProcSrc.h"
#include "TestFiles.h"
#include "picture/Bitmap.h"
#include "picture/JpegImage.h"

namespace {

using namespace testfiles;

// The library's code carried by an EJpegError thrown by f; -1 when f threw nothing of the kind.
template <class F>
int JpegErrorCode(F f) {
  try {
    f();
  } catch (const EJpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG ｴﾗｰ #" + std::to_string(e.Code()));
    return e.Code();
  }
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
  TempDir dir;
  const std::string path = dir.File("notes.jpg");
  const std::string text = "This is a text file, not a picture.\n";
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
  TJPEGImage image;
  EXPECT_EQ(JpegErrorCode([&] { image.LoadFromFile(path); }), JERR_NO_SOI);
}

TEST(LoadErrors, AMissingFileIsNamedExactlyAsPassed) {
  TempDir dir;
  for (const std::string& name :
       {dir.File("nothing here.jpg"), std::string("relative/../no such %s file.jpg"),
        std::string("")}) {
    TJPEGImage image;
    EXPECT_EQ(ErrorText([&] { image.LoadFromFile(name); }), "ﾌｧｲﾙ " + name + " は開けません");
  }
}

TEST(LoadErrors, AFolderCannotBeOpenedAsAPicture) {
  TempDir dir;
  TJPEGImage image;
  EXPECT_EQ(ErrorText([&] { image.LoadFromFile(dir.Path()); }),
            "ﾌｧｲﾙ " + dir.Path() + " は開けません");
}

TEST(LoadErrors, AZeroByteFileLoadsWithWidthZeroAndFailsToDecodeAsEmptyInput) {
  TempDir dir;
  const std::string path = dir.File("empty.jpg");
  WriteFileBytes(path, {});
  TJPEGImage image;
  ASSERT_NO_THROW(image.LoadFromFile(path));
  EXPECT_EQ(image.Width(), 0);
  TBitmap bitmap(5, 5, TPixelFormat::pf24bit);
  EXPECT_EQ(JpegErrorCode([&] { image.DecodeTo(bitmap, 24); }), JERR_INPUT_EMPTY);
  EXPECT_EQ(bitmap.Width(), 5) << "a failed decode leaves the bitmap as it was";
}

TEST(LoadErrors, ALoadThatFailsKeepsThePreviousPicture) {
  TempDir dir;
  TJPEGImage image;
  image.LoadFromFile(MakeJpeg(dir, "good", 48, 32, ""));
  WriteFileBytes(dir.File("bad.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xD9});  // no picture in it
  EXPECT_EQ(JpegErrorCode([&] { image.LoadFromFile(dir.File("bad.jpg")); }), JERR_NO_IMAGE);
  EXPECT_EQ(image.Width(), 48);
  TBitmap bitmap;
  EXPECT_NO_THROW(image.DecodeTo(bitmap, 24));
  EXPECT_EQ(bitmap.Width(), 48);
}

TEST(LoadErrors, NoFileIsLeftOpenOnAnyPath) {
  TempDir dir;
  const std::string good = MakeJpeg(dir, "good", 48, 32, "");
  const std::string text = dir.File("text.jpg");
  WriteFileBytes(text, Bytes(100, 'x'));
  const int before = OpenDescriptors();
  for (const std::string& path : {good, text, dir.File("missing.jpg"), dir.Path()}) {
    TJPEGImage image;
    try {
      image.LoadFromFile(path);
      TBitmap bitmap;
      image.DecodeTo(bitmap, 24);
    } catch (const EKinoqError&) {
    }
    EXPECT_EQ(OpenDescriptors(), before) << path;
  }
}

// A four-component JPEG written by libjpeg itself, stored as CMYK or as YCCK.
Bytes FourComponentJpeg(J_COLOR_SPACE stored) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 24;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(24 * 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<JSAMPLE>(i * 7 + cinfo.next_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

TEST(DecodeErrors, FourComponentJpegsAreRefusedWithAMessage) {
  TempDir dir;
  for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    const std::string path = dir.File("cmyk.jpg");
    WriteFileBytes(path, FourComponentJpeg(stored));
    TJPEGImage image;
    ASSERT_NO_THROW(image.LoadFromFile(path));
    EXPECT_EQ(image.Width(), 24);
    TBitmap bitmap;
    EXPECT_EQ(ErrorText([&] { image.DecodeTo(bitmap, 24); }), "CMYK の JPEG には対応していません");
    EXPECT_EQ(ErrorText([&] { image.DecodeTo(bitmap, 8); }), "CMYK の JPEG には対応していません");
    EXPECT_TRUE(bitmap.Empty());
  }
}

// Rewrites the size in the frame header (SOF0 or SOF2) of a JPEG.
void PatchFrameSize(Bytes& jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return;
    }
  }
  FAIL() << "no frame header";
}

TEST(DecodeErrors, AHeaderAnnouncingAHugePictureFailsWithAMessageBeforeAllocating) {
  TempDir dir;
  for (const char* options : {"", "-progressive", "-grayscale"}) {
    Bytes bytes = ReadFileBytes(MakeJpeg(dir, "small", 64, 48, options));
    PatchFrameSize(bytes, 60000, 60000);
    const std::string path = dir.File("huge.jpg");
    WriteFileBytes(path, bytes);
    TJPEGImage image;
    ASSERT_NO_THROW(image.LoadFromFile(path));
    EXPECT_EQ(image.Width(), 60000);
    TBitmap bitmap;
    try {
      image.DecodeTo(bitmap, 24);
      ADD_FAILURE() << options << ": decoded a 60000 x 60000 picture";
    } catch (const EJpegError& e) {
      ADD_FAILURE() << options << ": a library error instead of the size message: " << e.what();
    } catch (const EKinoqError& e) {
      EXPECT_NE(std::string(e.what()).find("60000 × 60000"), std::string::npos) << e.what();
    }
  }
}

TEST(DecodeErrors, WidthIsTheHeadersEvenWhenTheDataSaysLess) {
  TempDir dir;
  Bytes bytes = ReadFileBytes(MakeJpeg(dir, "small", 64, 48, ""));
  PatchFrameSize(bytes, 1280, 48);
  const std::string path = dir.File("wide.jpg");
  WriteFileBytes(path, bytes);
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
