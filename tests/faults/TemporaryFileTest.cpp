// Temporary files and the signals that end a program: a process exporting in a loop is killed
// at random moments and must leave none behind; those that a process killed outright leaves
// are removed by the next export into the folder, and never those of a process still running.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Child.h"
#include "FrameFiles.h"
#include "ProcSrc.h"
#include "TestFolder.h"
#include "export/FrameExport.h"
#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "messages/Messages.h"

namespace {

namespace fs = std::filesystem;

// The hidden files under folder, at any depth.
std::vector<fs::path> HiddenFiles(const std::string& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".")) found.push_back(entry.path());
  }
  return found;
}

// A child process that exports into folder/1 ... folder/writers in a loop, one thread for
// each, until a signal ends it. With the handlers installed when cleanUp.
class TExportingChild {
 public:
  TExportingChild(const std::string& folder, int writers, bool cleanUp) {
    for (int w = 1; w <= writers; ++w) fs::create_directories(folder + "/" + std::to_string(w));
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::alarm(30);  // a child that no signal reaches does not outlive the test
      if (cleanUp) RemoveTemporaryFilesOnTermination();
      // The files' bytes made once, and written straight through the file writer (without the
      // export's removal of what dead processes left): the loop spends its time writing, where
      // the kills are to meet it, and what each killed child leaves stays for the test to see.
      const std::vector<TBytes> files = ExpectedFrameFiles(GenerationSheet(7), SmallLayout);
      const auto loop = [&](int w) {
        const std::string out = folder + "/" + std::to_string(w);
        for (;;) {
          try {
            for (int n = 1; n <= 16; ++n) WriteFrameBytes(files[n - 1], FramePath(out, n));
          } catch (const EKinoqError&) {
            // a write refused once the files in flight were removed: the next signal ends it
          }
          // Each export makes its files anew: renaming over an existing file can take long on
          // some file systems (ext4 starts writing the data back), and a signal that arrives
          // during the rename takes effect after it, so the kills would meet few files in flight.
          for (int n = 1; n <= 16; ++n) ::unlink(FramePath(out, n).c_str());
          // Ready once the first export is through: the signal then meets the loop anywhere.
          if (w == 1 && ready[1] >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
            ::close(ready[1]);
            ready[1] = -1;
          }
        }
      };
      for (int w = 2; w <= writers; ++w) std::thread(loop, w).detach();
      loop(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) throw std::runtime_error("the exporting child did not start");
  }
  TExportingChild(const TExportingChild&) = delete;
  TExportingChild& operator=(const TExportingChild&) = delete;
  ~TExportingChild() {
    if (pid_ > 0) End(SIGKILL);
  }
  pid_t Pid() const { return pid_; }
  // Sends signal and waits for the child's end; returns the signal that ended it (0: none).
  int End(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = -1;
};

// A moment for the signal: up to a few exports' worth of time after the writers started.
std::chrono::microseconds RandomMoment(std::mt19937& random) {
  return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
}

TEST(TemporaryFiles, SignalsThatEndTheProgramLeaveNone) {
  std::mt19937 random(20261215);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int trialsLeavingFiles = 0;
  TTestFolder root;  // each trial's process writes where the one before did
  for (int trial = 0; trial < 100; ++trial) {
    const int signal = signals[trial % 3];
    const int writers = trial % 2 == 0 ? 1 : 3;
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", signal " << signal << ", " << writers << " writers");
    TExportingChild child(root.Path(), writers, true);
    std::this_thread::sleep_for(RandomMoment(random));
    ASSERT_EQ(child.End(signal), signal) << "the process ends by the signal itself";
    const auto hidden = HiddenFiles(root.Path());
    if (!hidden.empty()) {
      ++trialsLeavingFiles;
      ADD_FAILURE() << hidden.size() << " left, " << hidden.front();
      for (const fs::path& path : hidden) fs::remove(path);  // clean for the next trial
    }
  }
  EXPECT_EQ(trialsLeavingFiles, 0);
}

TEST(TemporaryFiles, ThoseOfAKilledProcessAreRemovedByTheNextExport) {
  // Without the handlers, a process killed while writing leaves its temporary file: this shows
  // that the trials above meet writes in flight, and makes the leftovers the next export meets.
  std::mt19937 random(7);
  TTestFolder root;
  std::vector<pid_t> killed;
  for (int trial = 0; trial < 20; ++trial) {
    TExportingChild child(root.Path(), 1, false);
    killed.push_back(child.Pid());
    std::this_thread::sleep_for(RandomMoment(random));
    ASSERT_EQ(child.End(SIGTERM), SIGTERM);
  }
  const std::string folder = root / "1";
  const auto hidden = HiddenFiles(folder);
  ASSERT_FALSE(hidden.empty()) << "no kill met a write in flight";
  for (const fs::path& path : hidden) {
    const std::string name = path.filename().string();
    // .KinoqNN.bmp.<pid>.XXXXXX, pid one of the killed processes
    const std::size_t pidStart = std::string(".Kinoq01.bmp.").size();
    ASSERT_GT(name.size(), pidStart + 7) << name;
    EXPECT_TRUE(name.starts_with(".Kinoq") && name.substr(8, 5) == ".bmp.") << name;
    const pid_t pid = std::stoi(name.substr(pidStart, name.size() - pidStart - 7));
    EXPECT_NE(std::find(killed.begin(), killed.end(), pid), killed.end()) << name;
  }

  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  WriteFrames(sheet, SmallLayout, folder);
  EXPECT_TRUE(HiddenFiles(folder).empty());
}

// A child that sleeps until it is killed.
class TSleepingChild {
 public:
  TSleepingChild() : pid_(::fork()) {
    if (pid_ == 0) {
      ::alarm(30);
      for (;;) ::pause();
    }
  }
  TSleepingChild(const TSleepingChild&) = delete;
  TSleepingChild& operator=(const TSleepingChild&) = delete;
  ~TSleepingChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST(TemporaryFiles, OnlyThoseOfProcessesThatNoLongerRunAreRemoved) {
  pid_t dead = 0;
  {
    TSleepingChild child;
    dead = child.Pid();
  }
  ASSERT_EQ(::kill(dead, 0), -1);
  TSleepingChild sleeping;
  const std::string deadPid = std::to_string(dead);
  const std::vector<std::string> removed = {".Kinoq03.bmp." + deadPid + ".aB3xYz",
                                            ".Kinoq.gif." + deadPid + ".000000"};
  const std::vector<std::string> kept = {
      ".Kinoq04.bmp." + std::to_string(sleeping.Pid()) + ".aB3xYz",  // a running process's
      ".Kinoq05.bmp." + std::to_string(::getpid()) + ".aB3xYz",      // this one's
      ".Kinoq06.bmp.1.aB3xYz",                                       // init's
      ".Kinoq07.bmp." + deadPid + ".aB3x",                           // not of this naming
      ".Kinoq08.bmp." + deadPid + ".aB3x-z",
      ".Kinoq09.bmp.x" + deadPid + ".aB3xYz",
      ".photo.jpg." + deadPid + ".aB3xYz",
      "Kinoq10.bmp." + deadPid + ".aB3xYz",
  };
  TTestFolder root;
  TListing expected;
  for (const std::string& name : removed) WriteFileBytes(root / name, TBytes{1});
  for (const std::string& name : kept) {
    WriteFileBytes(root / name, TBytes{2});
    expected[name] = TBytes{2};
  }

  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  WriteFrames(sheet, SmallLayout, root.Path());
  for (int n = 1; n <= 16; ++n) {
    expected[FrameFileName(n)] = ReadFileBytes(FramePath(root.Path(), n));
  }
  EXPECT_EQ(ListFolder(root.Path()), expected);
}

}  // namespace
