// The memory that the sheets of a batch may take together: a sheet waits until its need fits
// beside those of the sheets being exported, so that the batch stays within the limit whatever
// -j is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "memory/MemoryLimit.h"

class TMemoryBudget {
 public:
  // limitText: the limit as the user gave it (--memory), told in a refusal; empty: none given.
  explicit TMemoryBudget(std::uint64_t limit, std::string limitText = {})
      : limit_(limit), limitText_(std::move(limitText)) {}

  // Takes need's bytes of the limit, waiting while they do not fit beside what is taken; turns
  // come in the order of asking. Throws CheckMemoryNeed's refusal when need alone is above the
  // limit.
  void Acquire(const TMemoryNeed& need);
  void Release(std::uint64_t need);

 private:
  const std::uint64_t limit_;
  const std::string limitText_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t taken_ = 0;
  std::uint64_t nextTicket_ = 0, serving_ = 0;
};

// Memory taken for one sheet, given back when it ends.
class TMemoryGrant {
 public:
  TMemoryGrant(TMemoryBudget& budget, const TMemoryNeed& need)
      : budget_(budget), need_(need.Bytes) {
    budget_.Acquire(need);
  }
  TMemoryGrant(const TMemoryGrant&) = delete;
  TMemoryGrant& operator=(const TMemoryGrant&) = delete;
  ~TMemoryGrant() { budget_.Release(need_); }

 private:
  TMemoryBudget& budget_;
  std::uint64_t need_;
};
