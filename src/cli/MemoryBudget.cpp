#include "cli/MemoryBudget.h"

#include <limits>

#include "memory/MemoryLimit.h"

void TMemoryBudget::Acquire(std::uint64_t need) {
  CheckMemoryNeed(need, limit_, limitText_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return ticket == serving_ && taken_ + need <= limit_; });
  taken_ += need;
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

std::optional<std::uint64_t> ParseMemorySize(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > std::numeric_limits<std::uint64_t>::max() / 10 - 1) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0 || value == 0 || text.size() - i > 1) return std::nullopt;
  int shift = 0;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return std::nullopt;
    }
  }
  if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
  return value << shift;
}
