// Temporary files and the signals that end a program. The windows' exporting and kinoquad-export
// are signalled at random moments and at moments when a frame file is being written: neither
// leaves a temporary file, and a signal ignored when the program started stays ignored. Those
// that a process killed outright leaves are removed by a later export into the folder, and
// never those of a process still running, nor any other file. A name or a folder path that fits
// the system's limits is written however long it is.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FrameFiles.h"
#include "ProcSrc.h"
#include "Program.h"
#include "TestFolder.h"
#include "TestSheets.h"
#include "export/FrameExport.h"
#include "messages/Messages.h"
#include "process/SignalPolicy.h"

namespace {

namespace fs = std::filesystem;

// Makes path (a link itself, not what it points at) look last changed age ago.
void SetAge(const std::string& path, std::chrono::minutes age) {
  timespec then{};
  ::clock_gettime(CLOCK_REALTIME, &then);
  then.tv_sec -= std::chrono::duration_cast<std::chrono::seconds>(age).count();
  const timespec times[2] = {then, then};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The temporary files under folder that process pid writes (".Kinoq02.bmp.<pid>.XXXXXX").
std::vector<std::string> TemporaryFilesOf(pid_t pid, const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& path : TemporaryFilesUnder(folder)) {
    if (path.find("." + std::to_string(pid) + ".") != std::string::npos) found.push_back(path);
  }
  return found;
}

// A child process that exports as the windows do into folder/1 ... folder/writers in a loop,
// one thread for each, until a signal ends it: under the windows' signal policy when withPolicy,
// with `ignored` ignored before (as when started by nohup).
class TExportingChild {
 public:
  TExportingChild(const std::string& folder, int writers, bool withPolicy, int ignored = 0) {
    for (int w = 1; w <= writers; ++w) fs::create_directories(folder + "/" + std::to_string(w));
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::alarm(30);  // a child that no signal reaches does not outlive the test
      if (ignored != 0) std::signal(ignored, SIG_IGN);
      if (withPolicy) InstallSignalPolicy(TSignalEnd::AtOnce);
      // The files' bytes made once, and written straight through the file writer (without the
      // export's removal of what dead processes left): the loop spends its time writing, where
      // the signals are to meet it, and what each killed child leaves stays for the test to see.
      const std::vector<TBytes> files = ExpectedFrameFiles(GenerationSheet(7), SmallLayout);
      const auto loop = [&](int w) {
        const std::string out = folder + "/" + std::to_string(w) + "/";
        for (;;) {
          try {
            for (int n = 1; n <= 16; ++n) WriteFrameBytes(files[n - 1], out + FrameName(n));
          } catch (const EKinoqError&) {
            // a write refused once the files in flight were removed: the signal ends it next
          }
          // Each export makes its files anew: renaming over an existing file can take long on
          // some file systems (ext4 starts writing the data back), and a signal that arrives
          // during the rename takes effect after it, so the signals would meet few files in
          // flight.
          for (int n = 1; n <= 16; ++n) ::unlink((out + FrameName(n)).c_str());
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
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // Once the child has been waited for.
  void Ended() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

// When a trial's signals come: after a random pause within span, or at a moment when the
// process writes a temporary file under the folder (found by stopping it at random moments).
enum class TMoment { Random, FileInFlight };

struct TTrialEnd {
  int Status = 0;  // as waitpid gives it
  bool MetFileInFlight = false;
};

// Sends signals to the child pid at the moment asked for and waits for its end.
TTrialEnd SignalAt(pid_t pid, const std::string& folder, TMoment moment,
                   std::chrono::microseconds span, const std::vector<int>& signals,
                   std::mt19937& random) {
  std::uniform_int_distribution<long> pause(0, span.count());
  TTrialEnd end;
  if (moment == TMoment::Random) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
  } else {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random) / 16));
      ::kill(pid, SIGSTOP);
      ::waitpid(pid, &end.Status, WUNTRACED);
      if (!WIFSTOPPED(end.Status)) return end;  // it ended first
      if (!TemporaryFilesOf(pid, folder).empty()) break;
      ::kill(pid, SIGCONT);
    }
    end.MetFileInFlight = true;
  }
  // Pending while it is stopped; delivered, lowest number first, once it goes on.
  for (const int signal : signals) ::kill(pid, signal);
  if (end.MetFileInFlight) ::kill(pid, SIGCONT);
  ::waitpid(pid, &end.Status, 0);
  return end;
}

bool EndedBy(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}
bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The sheets of kinoquad-export's batches, made once.
class TimedSignalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheets_ = new TTestFolder;
    const TBytes sheet = MakeSheetJpeg({.Name = "small", .Width = 320, .Height = 240});
    for (int i = 0; i < 40; ++i)
      WriteFileBytes(*sheets_ / ("s" + std::to_string(i) + ".jpg"), sheet);
  }
  static void TearDownTestSuite() {
    delete sheets_;
    sheets_ = nullptr;
  }
  // kinoquad-export writing count sheets into out, two at a time, with options before them.
  static TProgram Batch(int count, const std::string& out, const TSpawnOptions& options = {},
                        std::vector<std::string> args = {}) {
    args.insert(args.end(), {"-j", "2", "-o", out});
    for (int i = 0; i < count; ++i) args.push_back(*sheets_ / ("s" + std::to_string(i) + ".jpg"));
    return Spawn(KINOQ_EXPORT_PROGRAM, args, options);
  }
  static inline TTestFolder* sheets_ = nullptr;
};

// The signals sent to end a program, each in turn.
const std::vector<int> kEndingSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                         SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// The signals that end a program, at random moments and while a frame file is being written.
// The windows end at once by the signal; kinoquad-export finishes the sheets under way and
// exits with 128 + N, or, on a second signal, ends at once by it. No temporary file is left.
struct TSignalCase {
  const char* Name;
  bool CommandLine;  // kinoquad-export's batch, else the windows' exporting
  int Signals;       // how many ending signals are sent
};

void PrintTo(const TSignalCase& c, std::ostream* out) {
  *out << c.Name;
}

class TimedEndingSignals : public TimedSignalTest,
                           public testing::WithParamInterface<TSignalCase> {};

TEST_P(TimedEndingSignals, LeaveNoTemporaryFile) {
  const TSignalCase& c = GetParam();
  constexpr int kTrials = 60;
  const std::vector<int>& signals = kEndingSignals;
  std::mt19937 random(20261215);
  TTestFolder root;
  const std::string out = root / "out";

  // How long an undisturbed batch takes here: its signals fall anywhere within it.
  std::chrono::microseconds span(4000);
  if (c.CommandLine) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ExitedWith(Wait(Batch(6, out)).Status, 0));
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
  int metInFlight = 0, finishedUnderWay = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    fs::remove_all(out);
    fs::create_directory(out);
    std::vector<int> sent;
    // Each signal meets both moments.
    for (int s = 0; s < c.Signals; ++s) sent.push_back(signals[(trial / 2 + s) % signals.size()]);
    const TMoment moment = trial % 2 ? TMoment::FileInFlight : TMoment::Random;
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", first signal " << sent[0]
                 << (moment == TMoment::Random ? ", any moment" : ", in flight"));
    TTrialEnd end;
    if (c.CommandLine) {
      end = SignalAt(Batch(6, out).Pid, out, moment, span, sent, random);
    } else {
      TExportingChild child(out, trial % 4 < 2 ? 1 : 3, true);
      end = SignalAt(child.Pid(), out, moment, span, sent, random);
      child.Ended();
    }
    metInFlight += end.MetFileInFlight;
    EXPECT_EQ(TemporaryFilesUnder(out), std::vector<std::string>{});
    if (!c.CommandLine) {
      EXPECT_TRUE(EndedBy(end.Status, sent[0])) << end.Status;
    } else if (c.Signals == 1) {
      // Before the handlers are in place the default action ends it, before any file is begun.
      const bool underWay = ExitedWith(end.Status, 128 + sent[0]);
      EXPECT_TRUE(EndedBy(end.Status, sent[0]) || underWay || ExitedWith(end.Status, 0))
          << end.Status;
      finishedUnderWay += underWay;
      EXPECT_EQ(PartialExports(out), std::vector<std::string>{});
    } else {
      // The sheets under way may all be finished, and the program gone with 128 + N, before
      // the second signal is sent.
      EXPECT_TRUE(EndedBy(end.Status, sent[0]) || EndedBy(end.Status, sent[1]) ||
                  ExitedWith(end.Status, 128 + sent[0]) || ExitedWith(end.Status, 0))
          << end.Status;
    }
  }
  // A frame file is in flight for a few system calls only: under the sanitizers a quarter of
  // the trials (15 of 60) was seen to meet one.
  EXPECT_GT(metInFlight, kTrials / 6) << "the signals met too few files in flight";
  if (c.CommandLine && c.Signals == 1) {
    EXPECT_GT(finishedUnderWay, 0) << "no signal came during a batch";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TimedEndingSignals,
                         testing::Values(TSignalCase{"Windows", false, 1},
                                         TSignalCase{"CommandLine", true, 1},
                                         TSignalCase{"CommandLineSecondSignal", true, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A signal ignored when the program starts (nohup ignores HUP, a script's background job INT)
// stays ignored: the windows' exporting goes on to the next signal, the batch to its end.
TEST_F(TimedSignalTest, SignalsIgnoredAtStartStayIgnored) {
  std::mt19937 random(7);
  for (const int ignored : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(ignored);
    TTestFolder root;
    const std::string out = root / "out";
    fs::create_directory(out);
    {
      // One thread: the ignored signal, lower in number, would be taken before TERM.
      TExportingChild child(out, 1, true, ignored);
      const TTrialEnd end = SignalAt(child.Pid(), out, TMoment::FileInFlight,
                                     std::chrono::microseconds(4000), {ignored, SIGTERM}, random);
      child.Ended();
      ASSERT_TRUE(end.MetFileInFlight);
      EXPECT_TRUE(EndedBy(end.Status, SIGTERM)) << end.Status;
      EXPECT_EQ(TemporaryFilesUnder(out), std::vector<std::string>{});
    }
    // On a busy machine the probe may miss every file in flight of a batch: it is run again.
    TTrialEnd end;
    for (int attempt = 0; attempt < 10 && !end.MetFileInFlight; ++attempt) {
      fs::remove_all(out);
      fs::create_directory(out);
      end = SignalAt(Batch(40, out, {.IgnoredSignals = {ignored}}).Pid, out, TMoment::FileInFlight,
                     std::chrono::microseconds(2000), {ignored}, random);
    }
    ASSERT_TRUE(end.MetFileInFlight);
    EXPECT_TRUE(ExitedWith(end.Status, 0)) << end.Status;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 40);
    EXPECT_EQ(PartialExports(out), std::vector<std::string>{});
  }
}

// A CPU-time limit (ulimit -S -t, common on clusters) sends XCPU at its soft limit, and again
// each second after: the batch stops as on INT, the sheets under way (a lossless WebP each, some
// 70 ms of processor time) finished, and leaves no temporary file.
TEST_F(TimedSignalTest, ACpuTimeLimitStopsTheBatchCleanly) {
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    TTestFolder root;
    const std::string out = root / "out";
    const TEnd end = Wait(Batch(40, out, {.CpuSeconds = 1}, {"--format=webp"}));
    EXPECT_TRUE(ExitedWith(end.Status, 128 + SIGXCPU)) << end.Status;
    EXPECT_EQ(TemporaryFilesUnder(out), std::vector<std::string>{});
    int sheets = 0;
    for (const auto& folder : fs::directory_iterator(out)) {
      ++sheets;
      EXPECT_EQ(ListFolder(folder.path()).size(), 1u) << folder.path();
      EXPECT_TRUE(fs::exists(folder.path() / "Kinoq.webp")) << folder.path();
    }
    EXPECT_GT(sheets, 0);
    EXPECT_LT(sheets, 40) << "the batch ended before its CPU-time limit";
  }
}

TEST(TimedTemporaryFiles, ThoseOfAKilledProcessAreRemovedOnceStale) {
  // Without the policy, a process killed while writing leaves its temporary file behind.
  std::mt19937 random(7);
  TTestFolder root;
  std::vector<std::string> killed;
  for (int trial = 0; trial < 5; ++trial) {
    TExportingChild child(root.Path(), 1, false);
    killed.push_back(std::to_string(child.Pid()));
    const TTrialEnd end = SignalAt(child.Pid(), root.Path(), TMoment::FileInFlight,
                                   std::chrono::microseconds(4000), {SIGTERM}, random);
    child.Ended();
    ASSERT_TRUE(end.MetFileInFlight);
    ASSERT_TRUE(EndedBy(end.Status, SIGTERM));
  }
  const std::string folder = root / "1";
  std::vector<std::string> left = TemporaryFilesUnder(folder);
  ASSERT_GE(left.size(), 5u);
  for (const std::string& path : left) {
    // .KinoqNN.bmp.<pid>.XXXXXX, pid one of the killed processes
    const std::string name = fs::path(path).filename().string();
    const std::string pid = name.substr(13, name.size() - 13 - 7);
    EXPECT_TRUE(name.starts_with(".Kinoq") && name.substr(8, 5) == ".bmp.") << name;
    EXPECT_NE(std::find(killed.begin(), killed.end(), pid), killed.end()) << name;
    EXPECT_EQ(name[name.size() - 7], '.') << name;
  }

  // Only once they have not changed for ten minutes: until then such a file may be another
  // container's or host's, being written.
  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  WriteFrames(sheet, SmallLayout, folder);
  std::vector<std::string> kept = TemporaryFilesUnder(folder);
  std::sort(kept.begin(), kept.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(kept, left);
  for (const std::string& path : left) SetAge(path, std::chrono::minutes(11));
  WriteFrames(sheet, SmallLayout, folder);
  EXPECT_EQ(TemporaryFilesUnder(folder), std::vector<std::string>{});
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

// What the sweep before an export finds in its folder, and whether it removes it. A name's
// "{dead}" stands for the id of a process that no longer runs, "{running}" for one that runs,
// "{self}" for the exporting process's own.
enum class TKind { File, Link, Folder, HardLink };

struct TLeftoverCase {
  std::string Name;
  int Minutes;  // since it last changed (less than 0: a time ahead of the clock)
  bool Removed;
  TKind Kind = TKind::File;
};

TEST(TemporaryFiles, OnlyTheProgramsOwnStaleLeftoversAreRemoved) {
  pid_t dead = 0;
  {
    TSleepingChild child;
    dead = child.Pid();
  }
  ASSERT_EQ(::kill(dead, 0), -1);
  TSleepingChild running;
  const std::vector<TLeftoverCase> cases = {
      // The names the program writes, of a process gone, untouched for over ten minutes.
      {".Kinoq01.bmp.{dead}.aB3xYz", 11, true},
      {".Kinoq16.bmp.{dead}.000000", 60 * 24, true},
      {".Kinoq03.png.{dead}.Zz09aa", 60, true},
      {".Kinoq.gif.{dead}.XXXXXX", 60, true},
      {".Kinoq.webp.{dead}.q1w2e3", 60, true},
      // An animation's own name (kinoquad-export -o ball.gif) is swept by its export.
      {".ball.gif.{dead}.aB3xYz", 60, true},
      {".ball.gif.{running}.aB3xYz", 60, false},
      {".ball.webp.{dead}.aB3xYz", 60, false},
      // A time further ahead than clocks may differ: no clock that agrees with this one set it.
      {".Kinoq11.bmp.{dead}.aB3xYz", -11, true},
      {".Kinoq12.bmp.{dead}.aB3xYz", -60 * 24 * 365 * 10, true},
      // Users' own files, however old.
      {".Kinoquad-notes.2023.backup", 60 * 24 * 365, false},
      {".Kinoq my diary.txt.31337.draft1", 60 * 24 * 365, false},
      {".KinoqArchive.4000000.2024ab", 60 * 24 * 365, false},
      {".Kinoq17.bmp.{dead}.aB3xYz", 60, false},  // no frame 17
      {".Kinoq01.jpg.{dead}.aB3xYz", 60, false},
      {".Kinoq.mp4.{dead}.aB3xYz", 60, true},
      {".Kinoq.png.{dead}.aB3xYz", 60, true},  // the APNG
      {".Kinoq01.gif.{dead}.aB3xYz", 60, false},
      {".Kinoq1.bmp.{dead}.aB3xYz", 60, false},
      {".kinoq01.bmp.{dead}.aB3xYz", 60, false},
      {".Kinoq01.bmp.{dead}.aB3x", 60, false},
      {".Kinoq01.bmp.{dead}.aB3x-z", 60, false},
      {".Kinoq01.bmp.{dead}.aB3xYz7", 60, false},
      {".Kinoq01.bmp.x{dead}.aB3xYz", 60, false},
      {".Kinoq01.bmp.0.aB3xYz", 60, false},
      {".Kinoq01.bmp.0{dead}.aB3xYz", 60, false},
      {".Kinoq01.bmp..{dead}.aB3xYz", 60, false},
      {".photo.jpg.{dead}.aB3xYz", 60, false},
      {"Kinoq02.bmp.{dead}.aB3xYz", 60, false},
      // Young: another container's or host's export (its process id means nothing here) may be
      // writing it still.
      {".Kinoq04.bmp.{dead}.aB3xYz", 0, false},
      {".Kinoq05.bmp.{dead}.aB3xYz", 9, false},
      {".Kinoq13.bmp.{dead}.aB3xYz", -9, false},  // its host's clock a little ahead
      // Of a process that runs: another export, this one, init.
      {".Kinoq06.bmp.{running}.aB3xYz", 60, false},
      {".Kinoq07.bmp.{self}.aB3xYz", 60, false},
      {".Kinoq08.bmp.1.aB3xYz", 60, false},
      // Named like a leftover but no file: a link (to a file outside) and a folder.
      {".Kinoq09.bmp.{dead}.aB3xYz", 60, false, TKind::Link},
      {".Kinoq10.bmp.{dead}.aB3xYz", 60, false, TKind::Folder},
      // A file of two names: the other one keeps it.
      {".Kinoq14.bmp.{dead}.aB3xYz", 60, false, TKind::HardLink},
  };
  const auto named = [&](std::string name) {
    for (const auto& [mark, pid] : {std::pair{std::string("{dead}"), dead},
                                    std::pair{std::string("{running}"), running.Pid()},
                                    std::pair{std::string("{self}"), ::getpid()}}) {
      if (const std::size_t at = name.find(mark); at != std::string::npos) {
        name.replace(at, mark.size(), std::to_string(pid));
      }
    }
    return name;
  };
  TTestFolder root;
  const std::string out = root / "out", precious = root / "precious.txt";
  fs::create_directory(out);
  WriteFileBytes(precious, TBytes{7, 7, 7});
  SetAge(precious, std::chrono::minutes(60));
  for (const TLeftoverCase& c : cases) {
    const std::string path = out + "/" + named(c.Name);
    if (c.Kind == TKind::File) WriteFileBytes(path, TBytes{1, 2});
    if (c.Kind == TKind::Link) fs::create_symlink("../precious.txt", path);
    if (c.Kind == TKind::HardLink) fs::create_hard_link(precious, path);
    if (c.Kind == TKind::Folder) {
      fs::create_directory(path);
      WriteFileBytes(path + "/inside", TBytes{3});
    }
    SetAge(path, std::chrono::minutes(c.Minutes));
  }

  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  WriteFrames(sheet, SmallLayout, out);
  WriteExport(sheet, SmallLayout, out, TExportFormat::Gif, {}, {}, {.FileName = "ball.gif"});
  for (const TLeftoverCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = out + "/" + named(c.Name);
    struct stat info {};
    const bool there = ::lstat(path.c_str(), &info) == 0;
    EXPECT_EQ(there, !c.Removed);
    if (!there || c.Removed) continue;
    switch (c.Kind) {
      case TKind::File:
        EXPECT_EQ(ReadFileBytes(path), (TBytes{1, 2}));
        break;
      case TKind::Link:
        EXPECT_EQ(fs::read_symlink(path), "../precious.txt");
        break;
      case TKind::HardLink:
        EXPECT_EQ(ReadFileBytes(path), (TBytes{7, 7, 7}));
        break;
      case TKind::Folder:
        EXPECT_EQ(ReadFileBytes(path + "/inside"), TBytes{3});
        break;
    }
  }
  EXPECT_EQ(ReadFileBytes(precious), (TBytes{7, 7, 7}));
  EXPECT_TRUE(fs::exists(out + "/" + FrameName(16)));
  EXPECT_TRUE(fs::exists(out + "/ball.gif"));
}

// A name that fits the file system's limit (255 bytes) is written however long it is: the
// temporary file beside it takes a name that fits too. An animation saved under a long Japanese
// name (80 characters) from the preview's menu, and one at the limit.
TEST(TemporaryFiles, ANameThatFitsIsWrittenHoweverLong) {
  std::string japanese;
  for (int i = 0; i < 80; ++i) japanese += "あ";
  std::string clefs;  // four bytes each
  for (int i = 0; i < 62; ++i) clefs += "\U0001D11E";
  const std::vector<std::string> names = {japanese + ".gif", std::string(251, 'a') + ".gif",
                                          clefs + ".gif", japanese + "のコマ.gif"};
  const TBitmap sheet = GenerationSheet(3);
  const TBytes animation = EncodeAnimation(sheet, SmallLayout, TExportFormat::Gif);
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    TTestFolder root;
    ASSERT_LE(name.size(), 255u);
    WriteAnimation(sheet, SmallLayout, root / name, TExportFormat::Gif);
    EXPECT_EQ(ListFolder(root.Path()), (TListing{{name, animation}}));
  }
}

// An output folder whose frame files' paths fit the system's limit (4096 bytes with the
// terminating zero) holds the export, although their temporary files' paths would not fit.
TEST(TemporaryFiles, AFolderPathNearTheSystemsLimitHoldsTheExport) {
  const TBitmap sheet = GenerationSheet(4);
  const std::vector<TBytes> frames = ExpectedFrameFiles(sheet, SmallLayout);
  for (const std::size_t length : {4075u, 4083u}) {
    SCOPED_TRACE(length);
    TTestFolder root;
    // Nested folders of at most 200 bytes a name, the last making the length exact.
    std::string folder = root.Path();
    while (folder.size() < length) {
      const std::size_t left = length - folder.size() - 1;
      std::size_t part = std::min<std::size_t>(200, left);
      if (left - part == 1) --part;  // no name of nothing after it
      folder += "/" + std::string(part, 'd');
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    ASSERT_EQ(folder.size(), length);
    WriteFrames(sheet, SmallLayout, folder);
    TListing expected;
    for (int n = 1; n <= 16; ++n) expected[FrameName(n)] = frames[n - 1];
    EXPECT_EQ(ListFolder(folder), expected);
  }
}

}  // namespace
