// The share of memory sheets may take: half of the lowest of the machine's memory, the process's
// own limits and its control groups'.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "Child.h"
#include "TestFolder.h"
#include "memory/MemoryLimit.h"

namespace {

TEST(SystemMemoryLimit, IsHalfOfTheMachinesMemoryAtMost) {
  const std::uint64_t physical =
      std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGE_SIZE));
  ASSERT_GT(physical, 0u);
  EXPECT_LE(SystemMemoryLimit(), physical / 2);
  // A machine with less than 32 MB to share would run no tests.
  EXPECT_GE(SystemMemoryLimit(), std::uint64_t{16} << 20);
}

// A process limit lower than everything else is what the share is taken from: half of a data
// limit; half of the room an address-space limit leaves beyond the process as it is, less a
// worker's stack and heap arena.
TEST(SystemMemoryLimit, FollowsTheProcesssAddressSpaceAndDataLimits) {
  const std::uint64_t share = SystemMemoryLimit();
  constexpr std::uint64_t kRoom = std::uint64_t{256} << 20;
  const struct {
    const char* name;
    int resource;
    const char* usage;
  } limits[] = {{"address space", RLIMIT_AS, "VmSize:"}, {"data", RLIMIT_DATA, "VmData:"}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.name);
    // Under a sanitizer, its reserved address space puts the limit far above the machine's
    // memory, and the share stays as it was.
    const std::uint64_t bytes = std::uint64_t(StatusKiB(limit.usage)) * 1024 + kRoom;
    const auto inChild = InChild(
        [&] {
          const rlimit lowered{rlim_t(bytes), rlim_t(bytes)};
          return ::setrlimit(limit.resource, &lowered) == 0;
        },
        [] { return std::to_string(SystemMemoryLimit()); });
    ASSERT_TRUE(inChild);
    const std::uint64_t limited = std::stoull(*inChild);
    if (limit.resource == RLIMIT_DATA) {
      EXPECT_EQ(limited, std::min(share, bytes / 2));
    } else {
      EXPECT_LE(limited, std::min(share, kRoom / 2));
      EXPECT_GE(limited, std::min(share, (kRoom - WorkerStackSize - HeapArenaReserve) / 2));
    }
  }
}

// A fake hierarchy of control groups in a folder: /proc/self/cgroup's lines and the groups'
// limit files under the mount.
class ControlGroupTest : public testing::Test {
 protected:
  void Groups(const std::string& lines) { Write("cgroup", lines); }
  void Limit(const std::string& group, const std::string& file, const std::string& value) {
    std::filesystem::create_directories(root_.Path() + "/sys" + group);
    Write("sys" + group + "/" + file, value + "\n");
  }
  std::uint64_t Read() const { return ControlGroupLimit(root_ / "cgroup", root_ / "sys"); }

 private:
  void Write(const std::string& name, const std::string& text) {
    WriteFileBytes(root_ / name, TBytes(text.begin(), text.end()));
  }
  TTestFolder root_;
};

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// A limit set on a parent holds for its children: the smallest from the process's group up to
// the root, version 2 ("max" for none) and version 1 (a huge number for none) alike.
TEST_F(ControlGroupTest, TheSmallestLimitFromTheGroupUpToTheRoot) {
  Groups("0::/batch.slice/job-7.scope/task\n");
  Limit("/batch.slice/job-7.scope/task", "memory.max", "max");
  Limit("/batch.slice/job-7.scope", "memory.max", "max");
  EXPECT_EQ(Read(), kNone);
  Limit("/batch.slice", "memory.max", "1073741824");
  EXPECT_EQ(Read(), 1073741824u);
  Limit("/batch.slice/job-7.scope/task", "memory.max", "536870912");
  EXPECT_EQ(Read(), 536870912u);

  Groups("11:memory:/cluster/job7\n10:cpu,cpuacct:/cluster/job7\n");
  Limit("/memory/cluster/job7", "memory.limit_in_bytes", "9223372036854771712");
  Limit("/memory/cluster", "memory.limit_in_bytes", "2147483648");
  EXPECT_EQ(Read(), 2147483648u);
  Limit("/memory", "memory.limit_in_bytes", "1048576");  // the root: a container's own group
  EXPECT_EQ(Read(), 1048576u);
}

// No group file, or groups without limit files: no limit.
TEST_F(ControlGroupTest, NoFilesNoLimit) {
  EXPECT_EQ(Read(), kNone);
  Groups("0::/\n");
  EXPECT_EQ(Read(), kNone);
  Limit("", "memory.max", "4096");  // a group mounted as the root
  EXPECT_EQ(Read(), 4096u);
}

}  // namespace
