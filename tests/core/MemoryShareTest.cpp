// The share of memory decodes may take: half of the lowest of the machine's memory and the
// process's own limits.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "Child.h"
#include "memory/MemoryLimit.h"

namespace {

// A field of /proc/self/status in bytes (its value is in KiB).
std::uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string name; status >> name;) {
    if (name != field) continue;
    std::uint64_t kib = 0;
    status >> kib;
    return kib * 1024;
  }
  ADD_FAILURE() << "no " << field << " in /proc/self/status";
  return 0;
}

TEST(SystemMemoryLimit, IsHalfOfTheMachinesMemoryAtMost) {
  const std::uint64_t physical =
      std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGE_SIZE));
  ASSERT_GT(physical, 0u);
  EXPECT_LE(SystemMemoryLimit(), physical / 2);
  // A machine with less than 32 MB to share would run no tests.
  EXPECT_GE(SystemMemoryLimit(), std::uint64_t{16} << 20);
}

// A process limit lower than everything else is what the share is taken from.
TEST(SystemMemoryLimit, FollowsTheProcesssAddressSpaceAndDataLimits) {
  const std::uint64_t share = SystemMemoryLimit();
  const struct {
    const char* name;
    int resource;
    const char* usage;
  } limits[] = {{"address space", RLIMIT_AS, "VmSize:"}, {"data", RLIMIT_DATA, "VmData:"}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.name);
    // Room for the process as it is and 64 MB more (under a sanitizer, its reserved address
    // space puts the limit far above the machine's memory, and the share stays as it was).
    const std::uint64_t bytes = StatusBytes(limit.usage) + (std::uint64_t{64} << 20);
    const auto inChild = InChild(
        [&] {
          const rlimit lowered{rlim_t(bytes), rlim_t(bytes)};
          return ::setrlimit(limit.resource, &lowered) == 0;
        },
        [] { return std::to_string(SystemMemoryLimit()); });
    ASSERT_TRUE(inChild);
    EXPECT_EQ(std::stoull(*inChild), std::min(share, bytes / 2));
  }
}

}  // namespace
