// The real program in a child process, where the process itself is the subject: a closed
// standard-error pipe, the file size limit, a full standard output, and what standard input may
// cost. (The signals that stop a batch: tests/faults.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "FrameFiles.h"
#include "Program.h"
#include "TestSheets.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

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

// Standard error a pipe nobody reads: the program is not killed by SIGPIPE; it ends with status
// 1, the sheets it had begun written whole.
TEST_F(ProcessTest, AClosedErrorPipeEndsTheRunWithStatusOne) {
  std::vector<std::string> args = {"-j", "1", "-o", out_.Path()};
  const std::vector<std::string> sheets = Batch(6, true);
  args.insert(args.end(), sheets.begin(), sheets.end());
  const int status = Wait(Spawn(KINOQ_EXPORT_PROGRAM, args, {.CloseErrPipe = true})).Status;
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(TemporaryFilesUnder(out_.Path()), std::vector<std::string>{});
  EXPECT_EQ(PartialExports(out_.Path()), std::vector<std::string>{});
  EXPECT_LT(std::distance(fs::directory_iterator(out_.Path()), fs::directory_iterator()), 6);
}

// A file size limit below a frame file's size: the sheet fails with the write error, the
// program is not killed by SIGXFSZ, and no temporary file is left.
TEST_F(ProcessTest, TheFileSizeLimitFailsTheSheetWithAWriteError) {
  const std::string sheet = Batch(1)[0];
  const TProgram child = Spawn(KINOQ_EXPORT_PROGRAM, {"-o", out_.Path(), sheet},
                               {.CaptureErr = true, .FileSizeLimit = 20000});
  const std::string err = ReadAll(child.ErrRead);
  const int status = Wait(child).Status;
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "kinoquad-export: " + sheet + ": write error: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(TemporaryFilesUnder(out_.Path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(out_ / "Kinoq01.bmp"));
}

// What cannot be printed fails the run, as with GNU tools: "--help >/dev/full" says so and
// exits with 1.
TEST_F(ProcessTest, HelpOrVersionOnAFullDeviceIsAWriteError) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const TProgram child =
        Spawn(KINOQ_EXPORT_PROGRAM, {option}, {.CaptureErr = true, .Stdout = "/dev/full"});
    const std::string err = ReadAll(child.ErrRead);
    const int status = Wait(child).Status;
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, std::string("kinoquad-export: write error: ") + std::strerror(ENOSPC) + "\n");
  }
}

// -o -: one sheet's animation on standard output, byte for byte the file that -o FOLDER writes,
// for a pipe to take; nothing else is written there, and no file.
TEST_F(ProcessTest, AnAnimationOnStandardOutputIsTheFilesBytes) {
  const std::string sheet = Batch(1)[0];
  for (const Args& options : {Args{"--format=gif", "--bounce", "--delay=70"},
                              Args{"--format=webp", "--quality=50", "--loop=2"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    const TTestFolder folder;
    Args toFile = options, toOutput = options;
    toFile.insert(toFile.end(), {"-o", folder / "file", sheet});
    toOutput.insert(toOutput.end(), {"-o", "-", sheet});
    EXPECT_EQ(Wait(Spawn(KINOQ_EXPORT_PROGRAM, toFile)).Status, 0);
    const std::string piped = folder / "piped";
    const TProgram child =
        Spawn(KINOQ_EXPORT_PROGRAM, toOutput, {.CaptureErr = true, .Stdout = piped});
    // The batch's sheet is too small for its frames: its warning goes to standard error only.
    EXPECT_EQ(ReadAll(child.ErrRead),
              "kinoquad-export: " + sheet +
                  ": warning: the frames reach past the picture's edge (320 × 240; they need "
                  "632 × 474)\n");
    EXPECT_EQ(Wait(child).Status, 0);
    const std::string written = options[0] == "--format=gif" ? "Kinoq.gif" : "Kinoq.webp";
    const TBytes file = ReadFileBytes(folder / ("file/" + written));
    EXPECT_GT(file.size(), 1000u);
    EXPECT_TRUE(ReadFileBytes(piped) == file);
    EXPECT_EQ(ListFolder(folder.Path()).size(), 2u);  // "file" and "piped"
  }
}

// Standard output that takes nothing fails the sheet with the write error, status 1.
TEST_F(ProcessTest, AFullStandardOutputFailsTheSheet) {
  const std::string sheet = Batch(1)[0];
  const TProgram child = Spawn(KINOQ_EXPORT_PROGRAM, {"--format=gif", "-o", "-", sheet},
                               {.CaptureErr = true, .Stdout = "/dev/full"});
  const std::string err = ReadAll(child.ErrRead);
  const int status = Wait(child).Status;
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "kinoquad-export: " + sheet + ": write error: " + std::strerror(ENOSPC) + "\n");
}

// A process writing head and then zeros, size bytes in all (head whole at least), into a pipe;
// it ends when its reader goes.
struct TPipeWriter {
  pid_t Pid;
  int ReadEnd;
};
TPipeWriter PipeOf(const TBytes& head, std::size_t size) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t writer = ::fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer == 0) {
    ::close(fds[0]);
    constexpr std::size_t kBlock = 1 << 16;
    const TBytes zeros(kBlock, 0);
    for (std::size_t written = 0; written < std::max(size, head.size());) {
      const bool inHead = written < head.size();
      const std::size_t left = inHead ? head.size() - written : size - written;
      const ssize_t n =
          ::write(fds[1], inHead ? head.data() + written : zeros.data(), std::min(kBlock, left));
      if (n <= 0) ::_exit(0);
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return {writer, fds[0]};
}

// 200 MB through a pipe on standard input is read only as far as a file of the same bytes would
// be, and refused with the same message: zeros at the first bytes, a sound sheet's header
// padded with zeros once the cap of its pixels is passed. The program's peak memory stays far
// below what the input holds.
TEST_F(ProcessTest, StandardInputIsReadNoFurtherThanAFile) {
  constexpr std::size_t kSize = 200'000'000;
  const TBytes sheet = ReadFileBytes(*sheets_ / "small.jpg");
  const struct {
    const char* name;
    TBytes head;
    std::string reason;
  } cases[] = {
      {"zeros", {}, "JPEG error #53 (Not a JPEG file: starts with 0x00 0x00)"},
      // 320 x 240 x 3 x 2 + 8 MiB
      {"padded sheet", sheet, "the JPEG file is too large (more than 8,849,408 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPipeWriter input = PipeOf(c.head, kSize);
    const TProgram child = Spawn(KINOQ_EXPORT_PROGRAM, {"-o", out_.Path(), "-"},
                                 {.CaptureErr = true, .Stdin = input.ReadEnd, .MeasurePeak = true});
    ::close(input.ReadEnd);
    const std::string err = ReadAll(child.ErrRead);
    const TEnd end = Wait(child);
    ::kill(input.Pid, SIGKILL);
    ::waitpid(input.Pid, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(end.Status));
    EXPECT_EQ(WEXITSTATUS(end.Status), 1);
    EXPECT_EQ(err, "kinoquad-export: -: " + c.reason + "\n");
    EXPECT_GT(end.PeakKiB, 0);
#ifndef KINOQ_SANITIZED                 // the sanitizer's own memory
    EXPECT_LT(end.PeakKiB, 20 * 1024);  // the cap (8.8 MB) and the program itself
#endif
    EXPECT_TRUE(fs::is_empty(out_.Path()));

    // The same bytes as a file.
    const std::string file = in_ / "padded.jpg";
    TBytes bytes = c.head;
    bytes.resize(kSize / 20, 0);  // 10 MB: past the cap too
    WriteFileBytes(file, bytes);
    const TProgram fromFile =
        Spawn(KINOQ_EXPORT_PROGRAM, {"-o", out_.Path(), file}, {.CaptureErr = true});
    EXPECT_EQ(ReadAll(fromFile.ErrRead), "kinoquad-export: " + file + ": " + c.reason + "\n");
    Wait(fromFile);
  }
}

// 100,000 names through a pipe (--files-from=- --null, as find -print0 gives them): four tiny
// sheets, each under 25,000 names (hard links). Every name gets its sub-folder with its one
// animation, and the peak stays within what the README promises: the budget given, the program
// itself (under 10 MB), some 500 bytes a sheet of bookkeeping and the freed blocks each worker
// keeps (32 MB). The folders' claims, made as the workers made the folders, once pinned the
// heap between a sheet's blocks: some 3 KB a sheet, 200 MB for 65,000 sheets.
TEST(SlowTimedSheetListTest, AHundredThousandNamesFromAPipeAreEachWrittenOnce) {
  constexpr int kSheets = 4;
#ifdef KINOQ_SANITIZED
  constexpr int kNames = 10'000;  // each sheet several times dearer; the peak is not theirs
#else
  constexpr int kNames = 100'000;
#endif
  TTestFolder in, out;
  TBytes list;
  for (int k = 0; k < kSheets; ++k) {
    const std::string sheet =
        WriteSheetJpeg(in, {.Name = "sheet" + std::to_string(k), .Width = 8 + 8 * k, .Height = 8});
    for (int i = k; i < kNames; i += kSheets) {
      const std::string name = in / ("n" + std::to_string(i) + ".jpg");
      fs::create_hard_link(sheet, name);
      list.insert(list.end(), name.begin(), name.end());
      list.push_back('\0');
    }
  }
  const TPipeWriter input = PipeOf(list, list.size());
  const TProgram child = Spawn(KINOQ_EXPORT_PROGRAM,
                               {"-q", "-j", "2", "--memory=16M", "--format=webp", "--files-from=-",
                                "--null", "-o", out.Path()},
                               {.CaptureErr = true, .Stdin = input.ReadEnd, .MeasurePeak = true});
  ::close(input.ReadEnd);
  const std::string err = ReadAll(child.ErrRead);
  const TEnd end = Wait(child);
  ::waitpid(input.Pid, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(end.Status));
  EXPECT_EQ(WEXITSTATUS(end.Status), 0);
  EXPECT_EQ(err, "");  // -q: not the tiny sheets' warnings
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(out.Path())) {
    ++folders;
    EXPECT_TRUE(fs::is_regular_file(entry.path() / "Kinoq.webp")) << entry.path();
  }
  EXPECT_EQ(folders, kNames);
  EXPECT_TRUE(fs::is_regular_file(out / ("n" + std::to_string(kNames - 1) + "/Kinoq.webp")));
  EXPECT_GT(end.PeakKiB, 0);
#ifndef KINOQ_SANITIZED  // the sanitizer's own memory
  EXPECT_LT(end.PeakKiB, (16 + 10 + 50 + 2 * 32) * 1024);
#endif
  RecordProperty("PeakKiB", std::to_string(end.PeakKiB));
}

}  // namespace
