#include "files/FilesInFlight.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/TemporaryNames.h"

// One slot per file being written. A slot's folder and name are complete whenever its state is
// kCreating or kCreated; while kCreating, the file is being made under that name and may or may
// not exist yet.
enum : int { kFree, kClaimed, kCreating, kCreated, kRemoving };

struct TFileSlot {
  std::atomic<int> State{kFree};
  std::atomic<pid_t> Thread{0};  // the writing thread, while kCreating
  int Folder{0};                 // a descriptor of the file's folder
  char Name[NAME_MAX + 1]{};     // the file's name in it
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the registry is read from signal handlers");

namespace {

// Tries at new random names before giving up: a clash takes another file of this process's id
// with the same six random letters and digits, so a second try is already rare.
constexpr int kNameAttempts = 100;

// All zeros (kFree is 0), so in .bss: no page of it is touched before a file is written.
constinit TFileSlot gSlots[MaxFilesInFlight];
// Set by RemoveTemporaryFilesInFlight: no new temporary file from then on.
constinit std::atomic<bool> gEnding{false};

TFileSlot& ClaimSlot() {
  for (;;) {
    for (TFileSlot& slot : gSlots) {
      int expected = kFree;
      if (slot.State.compare_exchange_strong(expected, kClaimed)) return slot;
    }
    std::this_thread::yield();
  }
}

// The longest name the folder fd takes, within what a slot holds.
std::size_t NameMax(int fd) {
  const long max = ::fpathconf(fd, _PC_NAME_MAX);
  return max > 0 && max < NAME_MAX ? static_cast<std::size_t>(max) : NAME_MAX;
}

// What a thread's temporary names carry, asked once per thread: every file of an export, and
// every export of a batch, would otherwise ask again. Plain data, so that no thread pays for
// its set-up; a forked child's thread asks again (ForgetIds).
struct TThreadIds {
  pid_t Pid = 0;  // 0 until asked
  pid_t Thread = 0;
  char Random[TemporaryRandomLength]{};
};
constinit thread_local TThreadIds tIds;

void ForgetIds() noexcept {
  tIds.Pid = 0;
}

const TThreadIds& ThreadIds() {
  if (tIds.Pid == 0) {
    [[maybe_unused]] static const int forgotten = ::pthread_atfork(nullptr, nullptr, ForgetIds);
    tIds.Pid = ::getpid();
    tIds.Thread = ::gettid();
    const std::string random = TemporaryRandom();
    std::memcpy(tIds.Random, random.data(), TemporaryRandomLength);
  }
  return tIds;
}

}  // namespace

// The folder opened O_PATH: one that may be written but not listed still takes the file.
bool TTemporaryFiles::Open(const std::string& folder) {
  if (folder_ && folder == path_) return true;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Files made in the folder before may still be in flight, reached from its descriptor.
  if (folder_) earlier_.push_back(std::move(folder_));
  folder_ = std::make_unique<TDescriptor>(fd);
  path_ = folder;
  nameMax_ = 0;
  groupKnown_ = false;
  return true;
}

bool TTemporaryFiles::IsProcessUser(uid_t owner) {
  if (!ownerKnown_) {
    owner_ = ::geteuid();
    ownerKnown_ = true;
  }
  return owner == owner_;
}

bool TTemporaryFiles::MakesOwnedBy(const std::string& folder, uid_t owner, gid_t group) {
  if (!Open(folder)) return false;
  if (!groupKnown_) {
    struct stat info {};
    const bool setGroup = ::fstat(folder_->Get(), &info) == 0 && (info.st_mode & S_ISGID) != 0;
    group_ = setGroup ? info.st_gid : ::getegid();
    groupKnown_ = true;
  }
  return IsProcessUser(owner) && group == group_;
}

// The name built fits a slot: it is at most nameMax bytes, or just the process id and random
// part.
TFileInFlight::TFileInFlight(TTemporaryFiles& shared, const std::string& folder,
                             const std::string& name, mode_t mode)
    : name_(name) {
  if (!shared.Open(folder)) return;
  folder_ = shared.folder_->Get();
  const TThreadIds& ids = ThreadIds();
  slot_ = &ClaimSlot();
  slot_->Folder = folder_;
  slot_->Thread.store(ids.Thread);
  for (int attempt = 1;; ++attempt) {
    const std::string_view random = shared.random_.empty()
                                        ? std::string_view(ids.Random, TemporaryRandomLength)
                                        : std::string_view(shared.random_);
    // The folder's limit is asked only of a name it refuses: most names fit any folder.
    const std::string temporary =
        TemporaryName(name, ids.Pid, random, shared.nameMax_ ? shared.nameMax_ : NAME_MAX);
    std::memcpy(slot_->Name, temporary.c_str(), temporary.size() + 1);
    // Published before the check of gEnding, which the handler sets before it reads the slots:
    // either this writer sees gEnding, or the handler sees this slot.
    slot_->State.store(kCreating);
    if (gEnding.load()) {
      Release(kCreating);
      errno = EINTR;
      return;
    }
    const int fd =
        ::openat(folder_, slot_->Name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_.emplace(fd);
      slot_->State.store(kCreated);
      return;
    }
    const int error = errno;
    const bool tooLong = error == ENAMETOOLONG && shared.nameMax_ == 0;
    if ((error != EEXIST && !tooLong) || attempt == kNameAttempts) {
      Release(kCreating);
      errno = error;
      return;
    }
    // The name is another file's, which the handler must not remove; the next names of this
    // writer take a new random part too. Or it was too long: cut to the folder's limit.
    slot_->State.store(kClaimed);
    if (tooLong) {
      shared.nameMax_ = NameMax(folder_);
    } else {
      shared.random_ = TemporaryRandom();
    }
  }
}

TFileInFlight::~TFileInFlight() {
  fd_.reset();
  if (!slot_) return;
  if (!kept_) ::unlinkat(folder_, slot_->Name, 0);
  Release(kCreated);
}

bool TFileInFlight::TakeName(unsigned flags) {
  if (::renameat2(folder_, slot_->Name, folder_, name_.c_str(), flags) != 0) return false;
  kept_ = true;
  return true;
}

int TFileInFlight::OpenToRead() const {
  return ::openat(folder_, slot_->Name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

void TFileInFlight::Release(int state) {
  // kRemoving: a handler in another thread is unlinking the name right now.
  for (int expected = state; !slot_->State.compare_exchange_weak(expected, kFree);
       expected = state) {
    std::this_thread::yield();
  }
  slot_ = nullptr;
}

void RemoveTemporaryFilesInFlight() noexcept {
  gEnding.store(true);
  const pid_t self = ::gettid();
  for (TFileSlot& slot : gSlots) {
    int state = slot.State.load();
    // Another thread making its file: wait the moment it takes, so that its file goes too.
    for (int spin = 0; state == kCreating && slot.Thread.load() != self && spin < 100'000; ++spin) {
      ::sched_yield();
      state = slot.State.load();
    }
    if (state == kCreating) {
      // This thread's own creation, interrupted: the file may exist under the name.
      ::unlinkat(slot.Folder, slot.Name, 0);
    } else if (state == kCreated && slot.State.compare_exchange_strong(state, kRemoving)) {
      ::unlinkat(slot.Folder, slot.Name, 0);
      slot.State.store(kCreated);
    }
  }
}
