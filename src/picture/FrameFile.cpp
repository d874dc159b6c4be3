#include "picture/FrameFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "Messages.h"

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Closes the descriptor on every path.
class TFileHandle {
 public:
  explicit TFileHandle(int fd) : fd_(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now, reporting whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string FrameFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Kinoq%2.2d.bmp", number);
  return name;
}

std::string FramePath(const std::string& folder, int number) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + FrameFileName(number);
}

std::vector<std::uint8_t> EncodeFrameFile(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    throw std::logic_error("EncodeFrameFile: the bitmap is not 24-bit");
  }
  constexpr std::uint32_t kHeaderSize = 14 + 40;
  const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.Width()) * 3 + 3) & ~std::size_t{3};
  const std::size_t dataSize = rowBytes * static_cast<std::size_t>(bitmap.Height());
  // Built by appending, so that the pixel bytes are written once and not zeroed first.
  std::vector<std::uint8_t> file(kHeaderSize, 0);
  file.reserve(kHeaderSize + dataSize);

  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<std::uint32_t>(kHeaderSize + dataSize));
  Put32(h + 10, kHeaderSize);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(h + 22, static_cast<std::uint32_t>(bitmap.Height()));  // positive: rows bottom-up
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  Put32(h + 34, static_cast<std::uint32_t>(dataSize));
  // compression, resolutions and colour counts stay 0

  const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    file.insert(file.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + pixelBytes);
    file.resize(file.size() + rowBytes - pixelBytes, 0);
  }
  return file;
}

void SaveFrameFile(const TBitmap& bitmap, const std::string& path) {
  WriteFrameBytes(EncodeFrameFile(bitmap), path);
}

void WriteFrameBytes(const std::vector<std::uint8_t>& file, const std::string& path) {
  TFileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw EKinoqError(FormatMessage(msg::FileCreate, path));

  const std::uint8_t* p = file.data();
  std::size_t left = file.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.Get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKinoqError(std::string(msg::WriteError));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!fd.Close()) throw EKinoqError(std::string(msg::WriteError));
}
