// Running a piece of a test in a forked child: under another user, under another resource
// limit, or to measure the memory it takes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>

// Runs body in a forked child after prepare has set the child up, and returns what body
// returned. When prepare fails it returns false and the result is nullopt.
std::optional<std::string> InChild(const std::function<bool()>& prepare,
                                   const std::function<std::string()>& body);

// Lets no file of the process grow beyond bytes: a write past that fails with EFBIG instead of
// ending the process (SIGXFSZ ignored), as on a full disk. False when the limit cannot be set.
bool LimitFileSize(rlim_t bytes);

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:", "VmSize:").
long StatusKiB(const std::string& field);

// Lets the process's address space grow by at most bytes beyond its present size (ulimit -v):
// an allocation past that fails. False when the limit cannot be set.
bool LimitAddressSpaceGrowth(std::uint64_t bytes);

// Drops the child's rights to those of the user nobody when running as root; true when the
// process then runs as a user that file permissions apply to.
bool BecomeUnprivileged();

// Runs body in a forked child and returns what it returned and how far it raised the child's
// peak resident memory above its size when body began, the heap's free memory handed back
// first: memory that body takes again counts, the peak this process once reached does not.
struct TMeasuredRun {
  std::string Result;
  long PeakGrowthKiB = 0;
};
TMeasuredRun RunMeasured(const std::function<std::string()>& body);
