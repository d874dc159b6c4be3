// The real program in a child process, where the process itself is the subject: signals that
// stop a batch, a closed standard-error pipe and the file size limit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSheets.h"

namespace fs = std::filesystem;

namespace {

struct TChild {
  pid_t Pid = -1;
  int ErrRead = -1;  // the read end of its standard error, when asked for
};

struct TSpawnOptions {
  bool CaptureErr = false;
  bool CloseErrPipe = false;  // standard error is a pipe whose read end is already closed
  rlim_t FileSizeLimit = RLIM_INFINITY;
};

// Starts the program with args in the C locale, standard output on /dev/null.
TChild Spawn(const std::vector<std::string>& args, const TSpawnOptions& options = {}) {
  int pipeFds[2] = {-1, -1};
  if ((options.CaptureErr || options.CloseErrPipe) && ::pipe(pipeFds) != 0) return {};
  if (options.CloseErrPipe) ::close(pipeFds[0]);
  std::vector<std::string> texts = {KINOQ_EXPORT_PROGRAM};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(pipeFds[1] >= 0 ? pipeFds[1] : null, STDERR_FILENO);
    const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child starts with the default dispositions, as from a shell.
    for (const int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
    ::setenv("LC_ALL", "C", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  return {pid, options.CaptureErr ? pipeFds[0] : -1};
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Everything under folder whose name starts as the frame files' temporary files do.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".Kinoq", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// Each sheet folder under folder holds all sixteen frames.
void ExpectWholeExports(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    int frames = 0;
    for (const auto& file : fs::directory_iterator(entry.path())) {
      frames += file.path().filename().string().rfind("Kinoq", 0) == 0;
    }
    EXPECT_EQ(frames, 16) << entry.path();
  }
}

class ProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheets_ = new TTestFolder;
    WriteFileBytes(*sheets_ / "small.jpg",
                   MakeSheetJpeg({.Name = "small", .Width = 320, .Height = 240}));
    WriteFileBytes(*sheets_ / "bad.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  }
  static void TearDownTestSuite() {
    delete sheets_;
    sheets_ = nullptr;
  }
  // count copies of the small sheet, named s0.jpg ...; with withBad, one of a file that is no
  // JPEG before each (b0.jpg ...).
  std::vector<std::string> Batch(int count, bool withBad = false) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      if (withBad) {
        files.push_back(in_ / ("b" + std::to_string(i) + ".jpg"));
        if (!fs::exists(files.back())) fs::copy_file(*sheets_ / "bad.jpg", files.back());
      }
      files.push_back(in_ / ("s" + std::to_string(i) + ".jpg"));
      if (!fs::exists(files.back())) fs::copy_file(*sheets_ / "small.jpg", files.back());
    }
    return files;
  }
  static inline TTestFolder* sheets_ = nullptr;
  TTestFolder in_;
  TTestFolder out_;
};

// INT, TERM and HUP at random moments of a batch: the run ends with 128 + the signal once the
// sheets under way are written, leaving no temporary file and no half-written sheet.
TEST_F(ProcessTest, StopSignalsLeaveNoTemporaryFiles) {
  std::vector<std::string> args = {"-j", "2", "-o", out_.Path()};
  const std::vector<std::string> sheets = Batch(6);
  args.insert(args.end(), sheets.begin(), sheets.end());

  // How long an undisturbed run takes here: the signals fall anywhere within it.
  const auto start = std::chrono::steady_clock::now();
  const int clean = Wait(Spawn(args).Pid);
  const auto span = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0);
  const auto spanUs = std::chrono::duration_cast<std::chrono::microseconds>(span).count();

  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> moment(0, spanUs);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0;
  for (int trial = 0; trial < 100; ++trial) {
    fs::remove_all(out_.Path());
    fs::create_directory(out_.Path());
    const int signal = signals[trial % 3];
    const pid_t pid = Spawn(args).Pid;
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, signal);
    const int status = Wait(pid);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", signal " + std::to_string(signal));
    // Before the handlers are in place the default action ends it, before any file is begun.
    const bool early = WIFSIGNALED(status) && WTERMSIG(status) == signal;
    const bool byHandler = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal;
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(early || byHandler || finished) << status;
    stopped += byHandler;
    EXPECT_EQ(TemporaryFiles(out_.Path()), std::vector<std::string>{});
    ExpectWholeExports(out_.Path());
  }
  EXPECT_GT(stopped, 0) << "no signal came during a batch";
}

// Standard error a pipe nobody reads: the program is not killed by SIGPIPE; it ends with status
// 1, the sheets it had begun written whole.
TEST_F(ProcessTest, AClosedErrorPipeEndsTheRunWithStatusOne) {
  std::vector<std::string> args = {"-j", "1", "-o", out_.Path()};
  const std::vector<std::string> sheets = Batch(6, true);
  args.insert(args.end(), sheets.begin(), sheets.end());
  const int status = Wait(Spawn(args, {.CloseErrPipe = true}).Pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(TemporaryFiles(out_.Path()), std::vector<std::string>{});
  ExpectWholeExports(out_.Path());
  EXPECT_LT(std::distance(fs::directory_iterator(out_.Path()), fs::directory_iterator()), 6);
}

// A file size limit below a frame file's size: the sheet fails with the write error, the
// program is not killed by SIGXFSZ, and no temporary file is left.
TEST_F(ProcessTest, TheFileSizeLimitFailsTheSheetWithAWriteError) {
  const std::string sheet = Batch(1)[0];
  const TChild child =
      Spawn({"-o", out_.Path(), sheet}, {.CaptureErr = true, .FileSizeLimit = 20000});
  const std::string err = ReadAll(child.ErrRead);
  const int status = Wait(child.Pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "kinoquad-export: " + sheet + ": write error: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(TemporaryFiles(out_.Path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(out_ / "Kinoq01.bmp"));
}

}  // namespace
