#include "files/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/FilesInFlight.h"
#include "messages/Messages.h"

namespace {

// The system's reason (errno) goes with the message, for kinoquad-export to show.
[[noreturn]] void ThrowCreate(const std::string& path, int error = errno) {
  throw EKinoqError(msg::FileCreate, {path}, error);
}

[[noreturn]] void ThrowWrite(int error = errno) {
  throw EKinoqError(msg::WriteError, {}, error);
}

// Everything of path up to and including its last "/" ("" when it has none), and the rest.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing to path reaches: path itself, or the end of its chain of symbolic links
// (a relative link counts from the link's own folder). Throws msg::FileCreate for a chain too
// long to be followed, as the system would refuse to open it.
std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < 40; ++hop) {
    char link[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), link, sizeof link);
    if (length < 0) return target;  // not a link, or nothing there yet
    if (static_cast<std::size_t>(length) == sizeof link) ThrowCreate(path, ENAMETOOLONG);
    const std::string text(link, static_cast<std::size_t>(length));
    target = text.front() == '/' ? text : FolderOf(target) + text;
  }
  ThrowCreate(path, ELOOP);
}

// The umask, read without changing it: setting and restoring it would give a file that another
// thread creates meanwhile the wrong mode.
mode_t CurrentUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n > 0) {
      text[n] = '\0';
      if (const char* line = std::strstr(text, "\nUmask:")) {
        return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
      }
    }
  }
  const mode_t mask = ::umask(022);  // no /proc: the only other way to read it
  ::umask(mask);
  return mask;
}

// Writes into the file at target itself, as a plain create of an existing file does: it is
// truncated first, and after a failure what reached it stays there.
void WriteInPlace(const std::string& target, const std::string& path, const std::uint8_t* data,
                  std::size_t size) {
  // O_NONBLOCK: should the name have become a FIFO meanwhile, the open fails instead of hanging.
  TDescriptor fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) ThrowCreate(path);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) ThrowCreate(path, 0);
  if (!WriteAll(fd.Get(), data, size)) ThrowWrite();
  if (!fd.Close()) ThrowWrite();
}

// Replaces the regular file at target (old describes it when exists) through a temporary file.
// False, with nothing written, when the folder refuses the temporary file or the rename but the
// file exists: it may still be written in place.
bool ReplaceThroughTemporary(const std::string& target, const std::string& path, bool exists,
                             const struct stat& old, const std::uint8_t* data, std::size_t size) {
  const auto refused = [&] { return exists && (errno == EACCES || errno == EPERM); };
  // No fsync: a batch of sheets would wait on the disk for every frame, and the failures users
  // meet (full disk, quotas, rights) all show before the rename.
  TFileInFlight temp(FolderOf(target), NameOf(target));
  if (temp.Fd() < 0) {
    if (refused()) return false;
    ThrowCreate(path);
  }
  if (!WriteAll(temp.Fd(), data, size)) ThrowWrite();
  if (exists && ::fchown(temp.Fd(), old.st_uid, old.st_gid) != 0) {
    // Giving a file away takes root, a group of one's own does not; else the writer keeps it.
    // (Owner before mode: a change of owner clears the set-user-id bits.)
    [[maybe_unused]] const int ignored = ::fchown(temp.Fd(), static_cast<uid_t>(-1), old.st_gid);
  }
  // A file system without modes (FAT) refuses; the file keeps the mode it has there.
  ::fchmod(temp.Fd(), exists ? old.st_mode & 07777 : 0666 & ~CurrentUmask());
  // A late write error (a network file system) shows at the close.
  if (!temp.Close()) ThrowWrite();
  if (!temp.TakeName()) {
    // A sticky folder refuses to replace another user's file, which this one may still write.
    if (refused()) return false;
    ThrowCreate(path);
  }
  return true;
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  // A folder, and as with the files read, a FIFO or a device (perhaps behind a link): never
  // written into, nor replaced by a regular file.
  if (exists && !S_ISREG(old.st_mode)) ThrowCreate(path, S_ISDIR(old.st_mode) ? EISDIR : 0);
  if (!ReplaceThroughTemporary(target, path, exists, old, data, size)) {
    WriteInPlace(target, path, data, size);
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a write that takes nothing: the medium is full
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
