#include "picture/JpegImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

#include "Messages.h"
#include "picture/JpegDecompressor.h"

namespace {

// Reads every scanline into the bitmap's rows; false after a libjpeg error.
bool ReadRows(TDecompressor& d, TBitmap& bitmap) {
  if (setjmp(d.error.jump)) return false;
  j_decompress_ptr cinfo = &d.cinfo;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = bitmap.ScanLine(static_cast<int>(cinfo->output_scanline));
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " × " + std::to_string(height);
}

// Closes the descriptor on every path.
class TReadHandle {
 public:
  explicit TReadHandle(int fd) : fd_(fd) {}
  TReadHandle(const TReadHandle&) = delete;
  TReadHandle& operator=(const TReadHandle&) = delete;
  ~TReadHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads a regular file whole. O_NONBLOCK keeps a FIFO from blocking the open; anything but a
// regular file counts as a file that cannot be opened.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
  TReadHandle fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) {
    throw EKinoqError(msg::FileOpen, {fileName}, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw EKinoqError(msg::FileOpen, {fileName}, S_ISDIR(info.st_mode) ? EISDIR : 0);
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKinoqError(msg::ReadError, {}, n < 0 ? errno : 0);
    done += static_cast<std::size_t>(n);
  }
  return data;
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName) {
  LoadFromBytes(ReadWholeFile(fileName));
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> data) {
  int width = 0, height = 0;
  bool grayscale = false, progressive = false;
  if (!data.empty()) {
    TDecompressor d(data.data(), data.size());
    if (!ReadHeader(d)) d.Throw();
    width = static_cast<int>(d.cinfo.image_width);
    height = static_cast<int>(d.cinfo.image_height);
    grayscale = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    progressive = jpeg_has_multiple_scans(&d.cinfo);
  }
  data_ = std::move(data);
  width_ = width;
  height_ = height;
  grayscale_ = grayscale;
  progressive_ = progressive;
}

void TJPEGImage::DecodeTo(TBitmap& bitmap, int displayBits) const {
  TDecompressor d(data_.data(), data_.size());
  if (!ReadHeader(d)) d.Throw();
  const J_COLOR_SPACE out = d.cinfo.out_color_space;  // the library's default for this file
  if (out != JCS_RGB && out != JCS_GRAYSCALE) {
    const J_COLOR_SPACE stored = d.cinfo.jpeg_color_space;
    throw EKinoqError(stored == JCS_CMYK || stored == JCS_YCCK ? msg::CmykJpeg : msg::ColorSpace);
  }
  if (static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height > MaxDecodePixels) {
    throw EKinoqError(msg::TooLarge, {SizeText(d.cinfo.image_width, d.cinfo.image_height)});
  }
  const bool quantize = out == JCS_GRAYSCALE || displayBits <= 8;
  if (!StartDecompress(d, quantize)) d.Throw();

  TBitmap result(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                 quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (quantize) result.SetPalette(ColourMap(d.cinfo));
  if (!ReadRows(d, result)) d.Throw();
  bitmap = std::move(result);
}
