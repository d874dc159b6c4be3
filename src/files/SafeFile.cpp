#include "files/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Descriptor.h"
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

// ---- The temporary files in flight, for RemoveTemporaryFilesInFlight.
//
// One slot per file being written, in static memory so that a signal handler can read it. A
// slot's name is complete whenever its state is kCreated; while kCreating, mkostemps is filling
// it in and the file may or may not exist yet.
enum : int { kFree, kClaimed, kCreating, kCreated, kRemoving };

struct TSlot {
  std::atomic<int> State{kFree};
  std::atomic<pid_t> Thread{0};  // the writing thread, while kCreating
  char Name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the registry is read from signal handlers");

// One more than kinoquad-export's largest number of jobs; a writer that finds none free waits
// for one.
constexpr int kSlotCount = 257;
TSlot gSlots[kSlotCount];
// Set by RemoveTemporaryFilesInFlight: no new temporary file from then on.
std::atomic<bool> gEnding{false};

TSlot& ClaimSlot() {
  for (;;) {
    for (TSlot& slot : gSlots) {
      int expected = kFree;
      if (slot.State.compare_exchange_strong(expected, kClaimed)) return slot;
    }
    std::this_thread::yield();
  }
}

// A new file beside target, named as the header says, created by mkostemps (mode 0600, O_EXCL)
// and registered as in flight until it is renamed or removed. Fd() is -1, with errno set, when
// it could not be created.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : slot_(&ClaimSlot()) {
    const std::string name =
        FolderOf(target) + "." + NameOf(target) + "." + std::to_string(::getpid()) + ".XXXXXX";
    if (name.size() >= sizeof slot_->Name) {
      Release(kClaimed);
      errno = ENAMETOOLONG;
      return;
    }
    std::memcpy(slot_->Name, name.c_str(), name.size() + 1);
    slot_->Thread.store(::gettid());
    // Published before the check of gEnding, which the handler sets before it reads the slots:
    // either this writer sees gEnding, or the handler sees this slot.
    slot_->State.store(kCreating);
    if (gEnding.load()) {
      Release(kCreating);
      errno = EINTR;
      return;
    }
    const int fd = ::mkostemps(slot_->Name, 0, O_CLOEXEC);
    const int error = errno;
    if (fd < 0) {
      Release(kCreating);
      errno = error;
      return;
    }
    fd_.emplace(fd);
    slot_->State.store(kCreated);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    fd_.reset();
    if (!slot_) return;
    if (!kept_) ::unlink(slot_->Name);
    Release(kCreated);
  }
  int Fd() const { return fd_ ? fd_->Get() : -1; }
  bool Close() { return fd_->Close(); }
  // Renames the file to target; false, with errno set, when that failed.
  bool RenameTo(const std::string& target) {
    if (::rename(slot_->Name, target.c_str()) != 0) return false;
    kept_ = true;
    return true;
  }

 private:
  void Release(int state) {
    // kRemoving: a handler in another thread is unlinking the name right now.
    for (int expected = state; !slot_->State.compare_exchange_weak(expected, kFree);
         expected = state) {
      std::this_thread::yield();
    }
    slot_ = nullptr;
  }

  TSlot* slot_;
  std::optional<TDescriptor> fd_;
  bool kept_ = false;
};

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
  TTempFile temp(target);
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
  if (!temp.RenameTo(target)) {
    // A sticky folder refuses to replace another user's file, which this one may still write.
    if (refused()) return false;
    ThrowCreate(path);
  }
  return true;
}

// The process id in the name of a temporary file of an export file (".Kinoq02.bmp.4711.a8Zq3x"
// gives 4711), or 0 for any other name.
pid_t TemporaryFileProcess(std::string_view name) {
  constexpr std::string_view kPrefix = ".Kinoq";
  constexpr std::size_t kRandom = 6;  // mkostemps's letters and digits
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 3 + kRandom) return 0;
  const std::size_t randomDot = name.size() - kRandom - 1;
  if (name[randomDot] != '.') return 0;
  for (const char c : name.substr(randomDot + 1)) {
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return 0;
  }
  const std::size_t pidDot = name.rfind('.', randomDot - 1);
  if (pidDot == std::string_view::npos || pidDot < kPrefix.size()) return 0;
  const std::string_view digits = name.substr(pidDot + 1, randomDot - pidDot - 1);
  if (digits.empty() || digits.size() > 9) return 0;
  pid_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

extern "C" void EndBySignal(int signal) {
  const int saved = errno;
  RemoveTemporaryFilesInFlight();
  // SA_RESETHAND has restored the default action; the signal, blocked while this handler runs,
  // is delivered again as it returns.
  ::raise(signal);
  errno = saved;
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

void RemoveStaleTemporaryFiles(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = TemporaryFileProcess(entry->d_name);
    // EPERM: the process runs under another user.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

void RemoveTemporaryFilesInFlight() noexcept {
  gEnding.store(true);
  const pid_t self = ::gettid();
  for (TSlot& slot : gSlots) {
    int state = slot.State.load();
    // Another thread inside mkostemps: wait the moment it takes, so that its file goes too.
    for (int spin = 0; state == kCreating && slot.Thread.load() != self && spin < 100'000; ++spin) {
      ::sched_yield();
      state = slot.State.load();
    }
    if (state == kCreating) {
      // This thread's own creation, interrupted: the file exists only if the name is complete.
      ::unlink(slot.Name);
    } else if (state == kCreated && slot.State.compare_exchange_strong(state, kRemoving)) {
      ::unlink(slot.Name);
      slot.State.store(kCreated);
    }
  }
}

void RemoveTemporaryFilesOnTermination() {
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}
