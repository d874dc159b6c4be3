/*
 * Grants memory first come, first served, by numbered tickets under one mutex.
 */
#include "cli/MemoryBudget.h"

#include "memory/MemoryLimit.h"

void TMemoryBudget::Acquire(const TMemoryNeed& need) {
  // Refuses before a ticket is drawn: a throw after it would leave serving_ stuck there.
  CheckMemoryNeed(need, limit_, limitText_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return ticket == serving_ && taken_ + need.Bytes <= limit_; });
  taken_ += need.Bytes;
  ++serving_;
  lock.unlock();
  changed_.notify_all();  // the next in turn may fit too
}

void TMemoryBudget::Release(std::uint64_t need) {
  {
    std::lock_guard lock(mutex_);
    taken_ -= need;
  }
  changed_.notify_all();
}
