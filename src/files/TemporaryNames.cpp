#include "files/TemporaryNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kRandomCharacters =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool IsRandomCharacter(char c) {
  return kRandomCharacters.find(c) != std::string_view::npos;
}

// The length of the longest start of text of at most limit bytes that does not end inside a
// UTF-8 character (whose later bytes are 10xxxxxx; a character takes at most four bytes).
std::size_t CharacterBoundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  for (std::size_t back = 0; back <= 3 && back <= limit; ++back) {
    const std::size_t cut = limit - back;
    if (cut == 0 || (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) return cut;
  }
  return limit;  // no UTF-8 there: any byte will do
}

// The process id written as digits, the way TemporaryName writes one (decimal, no leading zero);
// 0 for anything else.
pid_t ProcessDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > 10 || digits.front() < '1' || digits.front() > '9') {
    return 0;
  }
  std::int64_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

std::string TemporaryName(std::string_view name, pid_t pid, std::string_view random,
                          std::size_t nameMax) {
  const std::string tail = '.' + std::to_string(pid) + '.' + std::string(random);
  const std::size_t room = nameMax > tail.size() + 1 ? nameMax - tail.size() - 1 : 0;
  std::string temporary = ".";
  temporary += name.substr(0, CharacterBoundary(name, room));
  temporary += tail;
  return temporary;
}

std::string TemporaryRandom() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    // No entropy yet (early at boot): the clock and a count tell the names apart well enough,
    // and the file is made with O_EXCL.
    static std::atomic<std::uint64_t> count{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<std::uint64_t>(now.tv_nsec) ^ (count.fetch_add(1) << 32) ^
            (static_cast<std::uint64_t>(::getpid()) << 40)) *
           0x9E3779B97F4A7C15u;
  }
  std::string random(TemporaryRandomLength, '0');
  for (char& c : random) {
    c = kRandomCharacters[bits % kRandomCharacters.size()];
    bits /= kRandomCharacters.size();
  }
  return random;
}

pid_t TemporaryNameProcess(std::string_view entry, std::span<const std::string> names) {
  // "." NAME "." PID "." RANDOM
  if (entry.size() < 1 + 1 + 2 + 1 + TemporaryRandomLength || entry.front() != '.') return 0;
  const std::size_t randomDot = entry.size() - TemporaryRandomLength - 1;
  if (entry[randomDot] != '.' ||
      !std::ranges::all_of(entry.substr(randomDot + 1), IsRandomCharacter)) {
    return 0;
  }
  const std::size_t pidDot = entry.rfind('.', randomDot - 1);
  if (pidDot == std::string_view::npos || pidDot == 0) return 0;
  const std::string_view name = entry.substr(1, pidDot - 1);
  if (std::ranges::find(names, name) == names.end()) return 0;
  return ProcessDigits(entry.substr(pidDot + 1, randomDot - pidDot - 1));
}

void RemoveStaleTemporaryFiles(const std::string& folder, std::span<const std::string> names) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = TemporaryNameProcess(entry->d_name, names);
    if (pid == 0) continue;
    // The entry itself, never what a link points at; only a regular file is a leftover, and
    // only one of a single name: a hard link's other name holds what someone keeps.
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink > 1) {
      continue;
    }
    // Stale once unchanged for the time a writer may take; a time further ahead than that
    // comes from no clock that agrees with this one, and would otherwise keep the file forever.
    const long long age = static_cast<long long>(now.tv_sec) - info.st_mtim.tv_sec;
    constexpr long long kStale = StaleTemporaryMinutes * 60;
    if (age < kStale && age > -kStale) continue;
    // EPERM: the process runs under another user.
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(fd, entry->d_name, 0);
  }
}
