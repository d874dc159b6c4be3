/*
 * Runs a callable in a forked child and brings its string result back through a pipe, so that
 * limits or a user changed in the child leave the calling process as it was. InChild does the
 * forking and the transfer; RunMeasured builds on it, putting a number in front of the body's text
 * and splitting the two again in the parent. The functions that set limits or drop rights act on
 * whichever process calls them, which makes them fit for InChild's prepare step.
 */
#include "Child.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // stol skips the blanks after the field's name and stops at the unit, so "VmRSS:   5120 kB"
    // gives 5120.
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

std::optional<std::string> InChild(const std::function<bool()>& prepare,
                                   const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    // First byte: whether the set-up worked; then body's result.
    std::string out = "0";
    if (prepare()) out = "1" + body();
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(2);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string in;
  char buffer[4096];
  ssize_t n;
  // The pipe is emptied before the wait: a result larger than the pipe holds would otherwise leave
  // the child stuck in write and the parent in waitpid.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    in.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.empty()) {
    throw std::runtime_error("the child process failed");
  }
  // A failed set-up sends "0" alone and an empty result sends "1" alone, so nullopt and "" stay
  // distinct.
  if (in[0] != '1') return std::nullopt;
  return in.substr(1);
}

bool LimitAddressSpaceGrowth(std::uint64_t bytes) {
  const rlim_t limit = rlim_t(StatusKiB("VmSize:")) * 1024 + bytes;
  const rlimit set{limit, limit};
  return ::setrlimit(RLIMIT_AS, &set) == 0;
}

bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  // The user id goes last, since a process that has given up root may no longer change its groups.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::geteuid() == kNobody;
}

TMeasuredRun RunMeasured(const std::function<std::string()>& body) {
  const auto out = InChild([] { return true; },
                           [&] {
                             // Freed heap memory goes back first and the peak starts again from
                             // the present size, so that memory taken again counts.
                             ::malloc_trim(0);
                             std::ofstream("/proc/self/clear_refs") << "5";
                             const long before = StatusKiB("VmRSS:");
                             const std::string result = body();
                             return std::to_string(StatusKiB("VmHWM:") - before) + " " + result;
                           });
  // Only the first space separates, so "812 a b" gives 812 and "a b".
  const std::size_t space = out->find(' ');
  return {out->substr(space + 1), std::stol(out->substr(0, space))};
}

bool LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
