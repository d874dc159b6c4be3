#include "picture/FrameFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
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

// A new file beside path, named "." + file name + "." + six random letters, created with
// O_EXCL and the mode a plain create would give. Removed again unless Keep() is called.
class TTempFile {
 public:
  explicit TTempFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string prefix = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".";
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread: kinoquad-export writes several sheets at once.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix;
      for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  // Closes now, reporting whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  // The file has been renamed to its final name: leave it.
  void Keep() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

std::string FrameFileName(int number, std::string_view extension) {
  char name[32];
  std::snprintf(name, sizeof name, "Kinoq%2.2d.", number);
  return name + std::string(extension);
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

std::string FramePath(const std::string& folder, int number, std::string_view extension) {
  return PathInFolder(folder, FrameFileName(number, extension));
}

std::string AnimationPath(const std::string& folder, std::string_view extension) {
  return PathInFolder(folder, "Kinoq." + std::string(extension));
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
  // The bytes go to a new file beside the final one, which is replaced only once they are all
  // written and closed: a failed write never leaves a truncated frame file and never destroys
  // the file of an earlier export. No fsync: a batch of sheets would wait on the disk for every
  // frame, and the failures users meet (full disk, quotas, rights) all show before the rename.
  TTempFile temp(path);
  if (temp.Fd() < 0) throw EKinoqError(FormatMessage(msg::FileCreate, path));

  const std::uint8_t* p = file.data();
  std::size_t left = file.size();
  while (left > 0) {
    const ssize_t n = ::write(temp.Fd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKinoqError(std::string(msg::WriteError));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A late write error (a network file system) shows at the close.
  if (!temp.Close()) throw EKinoqError(std::string(msg::WriteError));
  if (::rename(temp.Name().c_str(), path.c_str()) != 0) {
    throw EKinoqError(FormatMessage(msg::FileCreate, path));
  }
  temp.Keep();
}
