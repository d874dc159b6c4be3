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

#include "files/Descriptor.h"
#include "messages/Messages.h"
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

// Bytes read first: nearly every header ends well within them.
constexpr std::size_t kFirstRead = 64 << 10;

// The most bytes a file of the header's picture is read to.
std::uint64_t ReadCap(const jpeg_decompress_struct& cinfo) {
  return std::uint64_t{cinfo.image_width} * cinfo.image_height * cinfo.num_components * 2 +
         MarkerAllowance;
}

// "1,234,567"
std::string GroupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Opens a regular file. O_NONBLOCK keeps a FIFO from blocking the open; anything but a regular
// file counts as a file that cannot be opened.
int OpenRegularFile(const std::string& fileName, std::uint64_t& size) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = fd < 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (fd >= 0) ::close(fd);
    throw EKinoqError(msg::FileOpen, {fileName}, error);
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

// Reads on until data holds size bytes; a file that ends sooner is a read error.
void ReadUpTo(int fd, std::vector<std::uint8_t>& data, std::size_t size) {
  std::size_t done = data.size();
  data.resize(size);
  while (done < size) {
    const ssize_t n = ::read(fd, data.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKinoqError(msg::ReadError, {}, n < 0 ? errno : 0);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName, const TLoadHook& beforeBody) {
  TJPEGImage loaded;
  TDescriptor fd(OpenRegularFile(fileName, loaded.fileSize_));
  const std::uint64_t size = loaded.fileSize_;
  std::vector<std::uint8_t>& data = loaded.data_;

  // The header is read from the file's start, read further while the header goes on past it.
  std::uint64_t cap = MarkerAllowance;  // until the header tells the pixels
  std::uint64_t want = std::min<std::uint64_t>(size, kFirstRead);
  while (want > 0) {
    ReadUpTo(fd.Get(), data, static_cast<std::size_t>(want));
    TDecompressor d(data.data(), data.size());
    const bool parsed = ReadHeader(d);
    if (d.cinfo.image_width > 0) cap = ReadCap(d.cinfo);  // the frame header has been read
    if (data.size() == size || !d.source.exhausted) {
      if (!parsed) d.Throw();
      loaded.TakeHeader(d.cinfo);
      break;
    }
    if (data.size() >= cap) break;
    want = std::min({size, std::uint64_t{data.size()} * 2, cap});
  }
  if (size > cap) throw EKinoqError(msg::FileTooLarge, {GroupedDigits(cap)});

  if (beforeBody) beforeBody(loaded);
  ReadUpTo(fd.Get(), data, static_cast<std::size_t>(size));
  *this = std::move(loaded);
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> data) {
  TJPEGImage loaded;
  loaded.fileSize_ = data.size();
  if (!data.empty()) {
    TDecompressor d(data.data(), data.size());
    if (!ReadHeader(d)) d.Throw();
    const std::uint64_t cap = ReadCap(d.cinfo);
    if (data.size() > cap) throw EKinoqError(msg::FileTooLarge, {GroupedDigits(cap)});
    loaded.TakeHeader(d.cinfo);
  }
  loaded.data_ = std::move(data);
  *this = std::move(loaded);
}

void TJPEGImage::TakeHeader(const jpeg_decompress_struct& cinfo) {
  width_ = static_cast<int>(cinfo.image_width);
  height_ = static_cast<int>(cinfo.image_height);
  grayscale_ = cinfo.jpeg_color_space == JCS_GRAYSCALE;
}

std::uint64_t TJPEGImage::DecodeMemory(int displayBits) const {
  if (data_.empty()) return 0;
  TDecompressor d(data_.data(), data_.size());
  if (!ReadHeader(d)) d.Throw();
  const bool quantize = CheckedQuantize(d.cinfo, displayBits);
  return fileSize_ + LibraryMemory(d.cinfo, quantize) +
         TBitmap::ImageSize(width_, height_,
                            quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
}

void TJPEGImage::DecodeTo(TBitmap& bitmap, int displayBits) const {
  TDecompressor d(data_.data(), data_.size());
  if (!ReadHeader(d)) d.Throw();
  const bool quantize = CheckedQuantize(d.cinfo, displayBits);
  if (!StartDecompress(d, quantize)) d.Throw();

  TBitmap result(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                 quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (quantize) result.SetPalette(ColourMap(d.cinfo));
  if (!ReadRows(d, result)) d.Throw();
  bitmap = std::move(result);
}
