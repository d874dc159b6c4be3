#include "files/TemporaryNames.h"

#include <cerrno>
#include <csignal>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view kRandom = "XXXXXX";  // mkostemps's letters and digits

bool IsRandomCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string TemporaryNameTemplate(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '.';
  path += name;
  path += '.' + std::to_string(::getpid()) + '.';
  path += kRandom;
  return path;
}

pid_t TemporaryNameProcess(std::string_view name, std::string_view prefix) {
  // "." prefix ... "." digits "." random
  if (name.size() < 1 + prefix.size() + 3 + kRandom.size() || name[0] != '.' ||
      name.substr(1, prefix.size()) != prefix) {
    return 0;
  }
  const std::size_t randomDot = name.size() - kRandom.size() - 1;
  if (name[randomDot] != '.') return 0;
  for (const char c : name.substr(randomDot + 1)) {
    if (!IsRandomCharacter(c)) return 0;
  }
  const std::size_t pidDot = name.rfind('.', randomDot - 1);
  if (pidDot == std::string_view::npos || pidDot < 1 + prefix.size()) return 0;
  const std::string_view digits = name.substr(pidDot + 1, randomDot - pidDot - 1);
  if (digits.empty() || digits.size() > 9) return 0;
  pid_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

void RemoveStaleTemporaryFiles(const std::string& folder, std::string_view prefix) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = TemporaryNameProcess(entry->d_name, prefix);
    // EPERM: the process runs under another user.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
  }
}
