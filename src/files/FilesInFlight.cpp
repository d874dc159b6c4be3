#include "files/FilesInFlight.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// One slot per file being written. A slot's name is complete whenever its state is kCreated;
// while kCreating, mkostemps is filling it in and the file may or may not exist yet.
enum : int { kFree, kClaimed, kCreating, kCreated, kRemoving };

struct TFileSlot {
  std::atomic<int> State{kFree};
  std::atomic<pid_t> Thread{0};  // the writing thread, while kCreating
  char Name[PATH_MAX]{};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the registry is read from signal handlers");

namespace {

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

}  // namespace

TFileInFlight::TFileInFlight(const std::string& nameTemplate) : slot_(&ClaimSlot()) {
  if (nameTemplate.size() >= sizeof slot_->Name) {
    Release(kClaimed);
    errno = ENAMETOOLONG;
    return;
  }
  std::memcpy(slot_->Name, nameTemplate.c_str(), nameTemplate.size() + 1);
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

TFileInFlight::~TFileInFlight() {
  fd_.reset();
  if (!slot_) return;
  if (!kept_) ::unlink(slot_->Name);
  Release(kCreated);
}

bool TFileInFlight::RenameTo(const std::string& target) {
  if (::rename(slot_->Name, target.c_str()) != 0) return false;
  kept_ = true;
  return true;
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
