// Running a piece of a test in a forked child: under another user, under another resource
// limit, or to measure the memory it takes.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Runs body in a forked child after prepare has set the child up, and returns what body
// returned. When prepare fails it returns false and the result is nullopt.
std::optional<std::string> InChild(const std::function<bool()>& prepare,
                                   const std::function<std::string()>& body);

// Drops the child's rights to those of the user nobody when running as root; true when the
// process then runs as a user that file permissions apply to.
bool BecomeUnprivileged();

// Runs body in a forked child and returns what it returned and how far it raised the child's
// peak resident memory: a child starts from this process's present size, not from the peak
// this process once reached.
struct TMeasuredRun {
  std::string Result;
  long PeakGrowthKiB = 0;
};
TMeasuredRun RunMeasured(const std::function<std::string()>& body);
