/*
 * Builds the sixteen test frames, writes them out and records what a folder holds, so that a test
 * can compare listings from before and after a fault. An expected listing comes from encoding the
 * same frames in memory, not from reading the files under test. The faults themselves run in a
 * forked child, whose changed rights or limits end with it and whose result comes back through a
 * pipe.
 */
#include "FaultSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Messages.h"
#include "picture/FrameFile.h"

namespace fs = std::filesystem;

std::vector<TBitmap> Frames(int generation) {
  std::vector<TBitmap> frames;
  for (int n = 1; n <= 16; ++n) {
    TBitmap frame(144, 108, TPixelFormat::pf24bit);
    for (int y = 0; y < frame.Height(); ++y) {
      std::uint8_t* row = frame.ScanLine(y);
      for (int i = 0; i < frame.Width() * 3; ++i) {
        // The sum wraps modulo 256. As 101 is odd, neighbouring generations differ in every byte:
        // the first byte of frame 1 is 130 in generation 1 and 231 in generation 2.
        row[i] = static_cast<std::uint8_t>(i * 7 + y * 3 + n * 29 + generation * 101);
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string Export(const std::string& folder, const std::vector<TBitmap>& frames) {
  try {
    for (int n = 1; n <= 16; ++n) SaveFrameFile(frames[n - 1], FramePath(folder, n));
  } catch (const EKinoqError& e) {
    return e.what();
  }
  return "";
}

TBytes FrameBytes(const std::vector<TBitmap>& frames, int number) {
  return EncodeFrameFile(frames[number - 1]);
}

void PrintTo(const TEntry& entry, std::ostream* out) {
  if (entry.folder) {
    *out << "folder";
    return;
  }
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const std::uint8_t b : entry.bytes) hash = (hash ^ b) * 1099511628211u;
  *out << entry.bytes.size() << " bytes, FNV-1a " << std::hex << hash << std::dec;
}

TListing ListFolder(const std::string& folder) {
  TListing listing;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      // A subfolder is recorded without its content, so a change inside it doesn't show in a
      // comparison.
      listing[name] = TEntry();
    } else {
      listing[name] = ReadFileBytes(entry.path().string());
    }
  }
  return listing;
}

void AddFrames(TListing& listing, const std::vector<TBitmap>& frames, int first, int last) {
  for (int n = first; n <= last; ++n) listing[FrameFileName(n)] = FrameBytes(frames, n);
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
  // Read to the end before waiting: a child with more output than the pipe holds would block in
  // write and never exit.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    in.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.empty()) {
    throw std::runtime_error("the child process failed");
  }
  // The leading byte keeps an empty result, sent as "1", apart from a failed set-up, sent as "0".
  if (in[0] != '1') return std::nullopt;
  return in.substr(1);
}

bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  // The groups go first, since after setuid the process no longer has the right to change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::geteuid() == kNobody;
}
