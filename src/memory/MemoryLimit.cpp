#include "memory/MemoryLimit.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include "messages/Messages.h"

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// A limit file of the control group ("max" or a number of bytes); kNoLimit when absent.
std::uint64_t LimitFile(const std::string& path) {
  std::ifstream in(path);
  unsigned long long bytes = 0;
  return in >> bytes ? bytes : kNoLimit;
}

// The memory limit of the process's control group, version 2 or 1.
std::uint64_t ControlGroupLimit() {
  std::uint64_t limit = kNoLimit;
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // "0::/path" (version 2) or "4:memory:/path" (version 1).
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      limit = std::min(limit, LimitFile("/sys/fs/cgroup" + path + "/memory.max"));
    } else if (controllers == "memory") {
      limit = std::min(limit, LimitFile("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
    }
  }
  // Inside a container the group is often mounted as the root.
  limit = std::min(limit, LimitFile("/sys/fs/cgroup/memory.max"));
  return std::min(limit, LimitFile("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
}

std::uint64_t ResourceLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return limit.rlim_cur;
}

}  // namespace

std::uint64_t SystemMemoryLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * pageSize : kNoLimit;
  memory =
      std::min({memory, ControlGroupLimit(), ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)});
  return memory == kNoLimit ? std::uint64_t{1} << 32 : memory / 2;
}

void CheckMemoryNeed(std::uint64_t need, std::uint64_t limit, const std::string& limitText) {
  if (need <= limit) return;
  throw EKinoqError(msg::NotEnoughMemory,
                    {MemoryText(need), limitText.empty() ? MemoryText(limit) : limitText});
}

std::string MemoryText(std::uint64_t bytes) {
  constexpr std::uint64_t MiB = 1 << 20;
  const std::uint64_t mebibytes = (bytes + MiB - 1) / MiB;
  if (mebibytes < 10 * 1024) return std::to_string(mebibytes) + " MB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1024.0 * MiB));
  return text;
}
