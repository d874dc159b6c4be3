#include "picture/JpegImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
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
constexpr std::size_t kFirstRead = ReadBlock;

// The most bytes a file of the header's picture is read to.
std::uint64_t ReadCap(const jpeg_decompress_struct& cinfo) {
  return std::uint64_t{cinfo.image_width} * cinfo.image_height * cinfo.num_components * 2 +
         MarkerAllowance;
}

// Opens a regular file and tells its size. O_NONBLOCK keeps a FIFO from blocking the open;
// anything but a regular file counts as a file that cannot be opened.
int OpenRegularFile(const std::string& fileName, std::uint64_t& size) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = fd < 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (fd >= 0) ::close(fd);
    throw EKinoqError(msg::FileOpen, {fileName}, error, error == 0 ? NotRegularFile : "");
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

// The bytes left from where a regular file's descriptor stands; nullopt for a pipe, a device or
// anything else whose length is not known before it ends.
std::optional<std::uint64_t> BytesLeft(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - position);
}

// Reads on until data holds size bytes or the input ends; false when it ended first. data's
// room grows by doubling, never beyond size, and each read fills what room there is (a block at
// least), straight into it.
bool ReadUpTo(int fd, TFileBytes& data, std::uint64_t size) {
  while (data.size() < size) {
    const std::size_t have = data.size();
    const std::size_t left = static_cast<std::size_t>(size - have);
    if (data.capacity() - have < std::min(left, kFirstRead)) {
      data.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(size, std::max(have + kFirstRead, 2 * data.capacity()))));
    }
    const std::size_t want = std::min(left, data.capacity() - have);
    data.resize(have + want);  // not zeroed: the read fills it
    const ssize_t n = ::read(fd, data.data() + have, want);
    const int error = errno;
    data.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) throw EKinoqError(msg::ReadError, {}, error);
    if (n == 0) return false;
  }
  return true;
}

// A decompressor over data that has read the header.
std::unique_ptr<TDecompressor> ReadNewHeader(const TFileBytes& data) {
  auto d = std::make_unique<TDecompressor>(data.data(), data.size());
  if (!ReadHeader(*d)) d->Throw();
  return d;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::TJPEGImage(TJPEGImage&&) noexcept = default;
TJPEGImage& TJPEGImage::operator=(TJPEGImage&&) noexcept = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromFile(const std::string& fileName, const TLoadHook& beforeBody,
                              TBodyRead body) {
  std::uint64_t size = 0;
  auto file = std::make_unique<TDescriptor>(OpenRegularFile(fileName, size));
  Load(file->Get(), size, beforeBody, body == TBodyRead::AsDecoded ? &file : nullptr);
}

void TJPEGImage::LoadFromDescriptor(int fd, const TLoadHook& beforeBody) {
  Load(fd, BytesLeft(fd), beforeBody, nullptr);
}

void TJPEGImage::Load(int fd, const std::optional<std::uint64_t> known, const TLoadHook& beforeBody,
                      std::unique_ptr<TDescriptor>* leaveBodyIn) {
  TJPEGImage loaded;
  TFileBytes& data = loaded.data_;
  std::uint64_t cap = MarkerAllowance;  // until the header tells the pixels
  // Never more than the cap and one byte, which tells a stream that runs past it.
  const auto most = [&] { return known ? std::min(*known, cap + 1) : cap + 1; };

  // The header is read from the start, read further while the header goes on past it.
  bool ended = false;  // everything there is has been read
  for (std::uint64_t want = std::min<std::uint64_t>(kFirstRead, most());;
       want = std::min<std::uint64_t>(2 * data.size(), most())) {
    const bool complete = ReadUpTo(fd, data, want);
    if (known && !complete) throw EKinoqError(msg::ReadError);  // the file shrank
    ended = known ? data.size() == *known : !complete;
    if (ended && data.empty()) break;  // an empty file: no header, width 0
    auto d = std::make_unique<TDecompressor>(data.data(), data.size());
    const bool parsed = ReadHeader(*d);
    if (d->cinfo.image_width > 0) cap = ReadCap(d->cinfo);  // the frame header has been read
    if (ended || !d->source.exhausted) {
      if (!parsed) d->Throw();
      loaded.TakeHeader(std::move(d));
      break;
    }
    if (data.size() >= most()) break;  // a header that runs past the cap
  }
  const auto refuse = [&] { throw EKinoqError(msg::FileTooLarge, {GroupedDigits(cap)}); };
  if ((known ? *known : data.size()) > cap) refuse();

  loaded.fileSize_ = known ? *known : ended ? data.size() : cap;
  loaded.bodyLeft_ = leaveBodyIn && known && !ended;
  if (beforeBody) beforeBody(loaded);
  if (loaded.bodyLeft_) {
    loaded.header_->ReadOnFrom(std::move(*leaveBodyIn), *known - data.size());
    *this = std::move(loaded);
    return;
  }
  if (!ended) {
    // All the room at once, as the hook was told: a stream's pages are taken only as it comes.
    data.reserve(static_cast<std::size_t>(most()));
    const bool complete = ReadUpTo(fd, data, most());
    if (known && !complete) throw EKinoqError(msg::ReadError);
    if (data.size() > cap) refuse();
  }
  loaded.fileSize_ = data.size();
  if (loaded.header_) loaded.header_->MoveSource(data.data(), data.size());
  *this = std::move(loaded);
}

void TJPEGImage::TakeHeader(std::unique_ptr<TDecompressor> header) {
  const jpeg_decompress_struct& cinfo = header->cinfo;
  width_ = static_cast<int>(cinfo.image_width);
  height_ = static_cast<int>(cinfo.image_height);
  header_ = std::move(header);
}

std::uint64_t TJPEGImage::FromHeader(const THeaderEstimate& estimate) const {
  if (data_.empty()) return 0;
  if (header_) return estimate(header_->cinfo);
  return estimate(ReadNewHeader(data_)->cinfo);
}

std::uint64_t TJPEGImage::HeldBytes() const {
  return bodyLeft_ ? data_.capacity() + ReadBlock : fileSize_;
}

std::unique_ptr<TDecompressor> TJPEGImage::HeaderForDecode() {
  if (header_) return std::move(header_);
  if (bodyLeft_) throw std::logic_error("HeaderForDecode: the body was left to one decode");
  return ReadNewHeader(data_);
}

std::uint64_t TJPEGImage::DecodeMemory(int displayBits) const {
  return FromHeader([&](const jpeg_decompress_struct& header) {
    const bool quantize = CheckedQuantize(header, displayBits);
    return fileSize_ + LibraryMemory(header, quantize) +
           TBitmap::ImageSize(width_, height_,
                              quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  });
}

void TJPEGImage::DecodeTo(TBitmap& bitmap, int displayBits) const {
  if (bodyLeft_) throw std::logic_error("DecodeTo: the body was left to one decode");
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
