#include "memory/MemoryLimit.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "messages/Messages.h"

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The start of a small file of the kernel's (up to 64 KiB); empty when it cannot be read. Read
// with plain system calls: the C++ streams would bring their locale's set-up into every start.
std::string SmallFile(const std::string& path) {
  struct TFile {
    int Fd;
    ~TFile() {
      if (Fd >= 0) ::close(Fd);
    }
  } const file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Fd < 0) return {};
  std::string text;
  char block[4096];
  while (text.size() < (64 << 10)) {
    const ssize_t n = ::read(file.Fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

// The number that text starts with, after blanks; none for anything else ("max").
std::uint64_t LeadingNumber(const std::string& text, std::uint64_t none) {
  const std::size_t start = std::min(text.find_first_not_of(" \t\n"), text.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  return error == std::errc{} ? value : none;
}

// A limit file of a control group ("max" or a number of bytes); kNoLimit when absent.
std::uint64_t LimitFile(const std::string& path) {
  return LeadingNumber(SmallFile(path), kNoLimit);
}

// The smallest limit in file of the group at path ("/a/b") under hierarchy and of the groups
// above it, below the hierarchy's root (read once by the caller): a limit set on a parent holds
// for its children too.
std::uint64_t LimitUpwards(const std::string& hierarchy, std::string path, const char* file) {
  std::uint64_t limit = kNoLimit;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return limit;
    limit = std::min(limit, LimitFile(hierarchy + path + "/" + file));
    path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  }
}

// The process's address space now (the program, its libraries, its stacks and heap).
std::uint64_t AddressSpaceInUse() {
  const std::uint64_t pages = LeadingNumber(SmallFile("/proc/self/statm"), 0);
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

std::uint64_t ResourceLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return limit.rlim_cur;
}

// The units of sizes: a suffix as --memory takes it, and the name MemoryText gives.
struct TUnit {
  char Suffix;
  int Shift;
  const char* Name;
};
constexpr TUnit kBytes{'\0', 0, "bytes"};
constexpr TUnit kUnits[] = {
    kBytes, {'K', 10, "KB"}, {'M', 20, "MB"}, {'G', 30, "GB"}, {'T', 40, "TB"}};

const TUnit* UnitOfSuffix(char suffix) {
  const char upper =
      suffix >= 'a' && suffix <= 'z' ? static_cast<char>(suffix - 'a' + 'A') : suffix;
  for (const TUnit& unit : kUnits) {
    if (unit.Suffix != '\0' && unit.Suffix == upper) return &unit;
  }
  return nullptr;
}

// bytes in unit: three significant figures below 100 units, whole units from there.
std::string Figure(std::uint64_t bytes, const TUnit& unit, TRounding rounding) {
  const std::uint64_t whole = bytes >> unit.Shift;
  // Decimals only below 100 units, where bytes times 100 cannot overflow.
  const int decimals = unit.Shift == 0 || whole >= 100 ? 0 : whole >= 10 ? 1 : 2;
  const std::uint64_t scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
  const std::uint64_t scaled = bytes * scale, mask = (std::uint64_t{1} << unit.Shift) - 1;
  const std::uint64_t value =
      (scaled >> unit.Shift) + (rounding == TRounding::Up && (scaled & mask) != 0 ? 1 : 0);
  std::string text = GroupedDigits(value / scale);
  std::string fraction = std::to_string(value % scale + scale).substr(1);  // zero-padded
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text + " " + (unit.Shift == 0 && bytes == 1 ? "byte" : unit.Name);
}

}  // namespace

int HeapArenasAllowed() {
  const std::uint64_t space = ResourceLimit(RLIMIT_AS);
  if (space == kNoLimit) return 0;
  return 1 + static_cast<int>(std::min<std::uint64_t>(space / 8 / HeapArenaReserve, 1 << 16));
}

std::uint64_t SystemMemoryLimit(int workers) {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * pageSize : kNoLimit;
  memory = std::min({memory, ControlGroupLimit(), ResourceLimit(RLIMIT_DATA)});
  if (const std::uint64_t space = ResourceLimit(RLIMIT_AS); space != kNoLimit) {
    // Each worker may take an arena of its own, up to those allowed.
    workers = std::max(workers, 1);
    const int arenas = std::min(HeapArenasAllowed(), workers + 1);
    const std::uint64_t taken = AddressSpaceInUse() + std::uint64_t(arenas - 1) * HeapArenaReserve +
                                std::uint64_t(workers) * WorkerStackSize;
    memory = std::min(memory, space > taken ? space - taken : 0);
  }
  return memory == kNoLimit ? std::uint64_t{1} << 32 : memory / 2;
}

std::uint64_t ControlGroupLimit(const std::string& groupsFile, const std::string& root) {
  // The roots themselves, for a group mounted as the root (inside a container) whatever the
  // file says.
  std::uint64_t limit =
      std::min(LimitFile(root + "/memory.max"), LimitFile(root + "/memory/memory.limit_in_bytes"));
  const std::string groups = SmallFile(groupsFile);
  for (std::size_t at = 0, end; at < groups.size(); at = end + 1) {
    end = std::min(groups.find('\n', at), groups.size());
    const std::string line = groups.substr(at, end - at);
    // "0::/path" (version 2) or "4:memory:/path" (version 1).
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      limit = std::min(limit, LimitUpwards(root, path, "memory.max"));
    } else if (controllers == "memory") {
      limit = std::min(limit, LimitUpwards(root + "/memory", path, "memory.limit_in_bytes"));
    }
  }
  return limit;
}

void CheckMemoryNeed(const TMemoryNeed& need, std::uint64_t limit, const std::string& limitText) {
  if (need.Bytes <= limit) return;
  std::vector<std::string> args;
  if (limitText.empty()) {
    args = {MemoryText(need.Bytes, TRounding::Up), MemoryText(limit, TRounding::Down)};
  } else {
    const TUnit* unit = UnitOfSuffix(limitText.back());
    args = {Figure(need.Bytes, unit ? *unit : kBytes, TRounding::Up), limitText};
  }
  if (need.Export.empty()) throw EKinoqError(msg::NotEnoughMemory, args);
  args.insert(args.begin(), need.Export);
  throw EKinoqError(msg::NotEnoughMemoryToExport, args);
}

std::string MemoryText(std::uint64_t bytes, TRounding rounding) {
  const std::uint64_t KiB = 1 << 10, MiB = 1 << 20;
  const int unit = bytes < KiB ? 0 : bytes < MiB ? 1 : bytes < 10 * 1024 * MiB ? 2 : 3;
  return Figure(bytes, kUnits[unit], rounding);
}

std::string MemorySuffixes() {
  std::string suffixes;
  for (const TUnit& unit : kUnits) {
    if (unit.Suffix != '\0') suffixes += unit.Suffix;
  }
  return suffixes;
}

std::optional<std::uint64_t> ParseMemorySize(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > std::numeric_limits<std::uint64_t>::max() / 10 - 1) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0 || value == 0 || text.size() - i > 1) return std::nullopt;
  const TUnit* unit = i < text.size() ? UnitOfSuffix(text[i]) : &kBytes;
  if (!unit) return std::nullopt;
  if (value > (std::numeric_limits<std::uint64_t>::max() >> unit->Shift)) return std::nullopt;
  return value << unit->Shift;
}
