// The real program under an address-space limit (ulimit -v, as batch systems set it) and under a
// memory budget: a sheet is written or refused with its need and the limit, never a signal nor
// an allocation failing deep in an encoder's library; and a batch's peak stays within --memory
// and the allowance the README gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Command.h"
#include "Program.h"
#include "TestSheets.h"

namespace fs = std::filesystem;

namespace {

constexpr rlim_t kMiB = rlim_t{1} << 20;

struct TRun {
  int Status = 0;
  std::string Err;
  long PeakKiB = -1;
};

TRun RunProgram(const std::vector<std::string>& args, TSpawnOptions options) {
  options.CaptureErr = true;
  const TProgram child = Spawn(KINOQ_EXPORT_PROGRAM, args, options);
  TRun run;
  run.Err = ReadAll(child.ErrRead);
  const TEnd end = Wait(child);
  run.Status = end.Status;
  run.PeakKiB = end.PeakKiB;
  return run;
}

// The line that refuses sheet for its memory.
bool RefusalOf(const std::string& line, const std::string& sheet) {
  return line.starts_with("kinoquad-export: " + sheet +
                          ": not enough memory to export the picture to ") &&
         line.ends_with(")");
}

class SlowTimedAddressSpaceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheets_ = new TTestFolder;
    WriteSheetJpeg(*sheets_, {.Name = "large"});
    WriteSheetJpeg(*sheets_, {.Name = "small", .Width = 640, .Height = 480});
    // A few hundred bytes announcing a progressive 10000 x 10000: some 290 MB to decode.
    WriteFileBytes(*sheets_ / "huge.jpg", MakeSheetJpeg({.Name = "huge",
                                                         .Width = 64,
                                                         .Height = 48,
                                                         .Progressive = true,
                                                         .AnnouncedWidth = 10000,
                                                         .AnnouncedHeight = 10000}));
  }
  static void TearDownTestSuite() {
    delete sheets_;
    sheets_ = nullptr;
  }
  void SetUp() override {
#ifdef KINOQ_SANITIZED
    GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#endif
  }
  // count copies of the 1280 x 1024 sheet in in_: s0.jpg ...
  std::vector<std::string> Sheets(int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(in_ / ("s" + std::to_string(i) + ".jpg"));
      if (!fs::exists(files.back())) fs::copy_file(*sheets_ / "large.jpg", files.back());
    }
    return files;
  }
  static inline TTestFolder* sheets_ = nullptr;
  TTestFolder in_;
};

// One 1280 x 1024 sheet under limits from where nothing fits to where all does: written, or
// refused before anything is decoded. The export's memory used to be left out of the need, so
// that between the two the encoders' allocations failed ("out of memory", libwebp's "cannot
// convert"), or libimagequant, which does not check them all, ended the run with SIGSEGV.
// FFmpeg's libraries map some 190 MB when the MP4 or APNG module is opened, before the budget is
// set, so that they are counted: below that the module cannot be loaded, which is said instead
// (libx264, left to run out, printed a line of its own).
TEST_F(SlowTimedAddressSpaceTest, ASheetIsWrittenOrRefusedWhateverTheLimit) {
  const std::string sheet = *sheets_ / "large.jpg";
  const struct {
    std::string format, extension;
    rlim_t low, high, step;
    bool moduleMayFail;  // a failure may be the module's, which cannot be loaded
  } cases[] = {{"gif", "gif", 12, 90, 3, false},
               {"webp", "webp", 12, 90, 3, false},
               {"mp4", "mp4", 150, 300, 10, true},
               {"apng", "png", 150, 300, 10, true}};
  for (const auto& c : cases) {
    bool written = false, refused = false;
    for (rlim_t mib = c.low; mib <= c.high; mib += c.step) {
      SCOPED_TRACE(c.format + " under " + std::to_string(mib) + " MB");
      TTestFolder out;
      const TRun run = RunProgram({"--format", c.format, "-o", out.Path(), sheet},
                                  {.AddressSpaceLimit = mib * kMiB});
      ASSERT_TRUE(WIFEXITED(run.Status)) << "signal " << WTERMSIG(run.Status);
      if (WEXITSTATUS(run.Status) == 0) {
        EXPECT_EQ(run.Err, "");
        EXPECT_TRUE(fs::exists(out / ("Kinoq." + c.extension)));
        written = true;
      } else {
        EXPECT_EQ(WEXITSTATUS(run.Status), 1);
        const std::vector<std::string> lines = Lines(run.Err);
        EXPECT_TRUE(lines.size() == 1 &&
                    (RefusalOf(lines[0], sheet) ||
                     (c.moduleMayFail && lines[0].find(": cannot load the ") != std::string::npos)))
            << run.Err;
        EXPECT_TRUE(fs::is_empty(out.Path()));
        refused = true;
      }
    }
    EXPECT_TRUE(written && refused) << "the limits tried do not span both";
  }
}

// Sixteen workers under 1 GB, as on a cluster: each worker's stack (8 MB) and heap arena (64 MB
// reserved) took address space that the budget did not count, and sheets failed with "out of
// memory" or the run died in libimagequant. Every sheet is now written; under 512 MB, all but one
// that alone needs more than the budget (290 MB), refused with its need.
TEST_F(SlowTimedAddressSpaceTest, ManyWorkersWriteEverySheetThatFits) {
  const struct {
    const char* name;
    std::vector<std::string> options;
  } formats[] = {{"gif", {"--format", "gif"}}, {"webp", {"--format", "webp", "--quality", "50"}}};
  const std::string huge = *sheets_ / "huge.jpg";
  for (const auto& format : formats) {
    for (const rlim_t mib : {1024, 512}) {
      SCOPED_TRACE(std::string(format.name) + " under " + std::to_string(mib) + " MB");
      const bool withHuge = mib < 1024;
      const std::vector<std::string> sheets = Sheets(withHuge ? 15 : 16);
      TTestFolder out;
      std::vector<std::string> args = format.options;
      args.insert(args.end(), {"-j", "16", "-o", out.Path()});
      if (withHuge) args.push_back(huge);
      args.insert(args.end(), sheets.begin(), sheets.end());
      const TRun run = RunProgram(args, {.AddressSpaceLimit = mib * kMiB});
      ASSERT_TRUE(WIFEXITED(run.Status)) << "signal " << WTERMSIG(run.Status);
      const std::vector<std::string> lines = Lines(run.Err);
      if (withHuge) {
        EXPECT_EQ(WEXITSTATUS(run.Status), 1);
        EXPECT_TRUE(lines.size() == 1 && RefusalOf(lines[0], huge)) << run.Err;
        EXPECT_FALSE(fs::exists(out / "huge"));
      } else {
        EXPECT_EQ(WEXITSTATUS(run.Status), 0);
        EXPECT_EQ(run.Err, "");
      }
      for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string animation =
            out / ("s" + std::to_string(i) + "/Kinoq." + std::string(format.name));
        EXPECT_TRUE(fs::exists(animation)) << animation;
      }
    }
  }
}

// The budget counts what a sheet's export holds (the kept frames, the encoder's state and its
// file) beside its decode, and the workers' heap arenas keep no more freed memory than one for
// each processor: sheets at -j 16 under --memory=40M peak within 40 MB, what the program itself
// takes (10 MB) and 1 MB of stack a worker. Eight GIF sheets peaked at 76 MB, four WebP ones at
// 75 MB (on two processors, so that the workers outnumber them on any machine).
TEST_F(SlowTimedAddressSpaceTest, ABatchPeaksWithinItsMemoryOption) {
  constexpr long kBudgetKiB = 40 * 1024, kProgramKiB = 10 * 1024, kWorkerKiB = 1024;
  const struct {
    std::string format;
    int sheets;  // as many as show the fault: WebP's run one at a time
  } cases[] = {{"gif", 8}, {"webp", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TTestFolder out;
    std::vector<std::string> args = {"--format", c.format, "--memory=40M", "-j",
                                     "16",       "-o",     out.Path()};
    const std::vector<std::string> sheets = Sheets(c.sheets);
    args.insert(args.end(), sheets.begin(), sheets.end());
    const TRun run = RunProgram(args, {.Processors = 2, .MeasurePeak = true});
    ASSERT_TRUE(WIFEXITED(run.Status)) << "signal " << WTERMSIG(run.Status);
    EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Err;
    EXPECT_LE(run.PeakKiB, kBudgetKiB + kProgramKiB + c.sheets * kWorkerKiB);
  }
}

// A batch's memory does not grow with its length: each sheet reuses what the one before it
// freed. Bitmaps aligned by the heap itself left it in pieces when sheets of two sizes came in
// turn, and the peak grew from 4 MB to 16 MB over the first 40 sheets.
TEST_F(SlowTimedAddressSpaceTest, ABatchOfTwoSizesInTurnPeaksAsItsFirstSheetsDo) {
  const auto peakKiB = [&](int count) {
    TTestFolder in, out;
    std::vector<std::string> args = {"-j", "1", "-o", out.Path()};
    for (int i = 0; i < count; ++i) {
      args.push_back(in / ("s" + std::to_string(i) + ".jpg"));
      fs::copy_file(*sheets_ / (i % 2 == 0 ? "large.jpg" : "small.jpg"), args.back());
    }
    const TRun run = RunProgram(args, {.MeasurePeak = true});
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Err;
    return run.PeakKiB;
  };
  const long few = peakKiB(4), many = peakKiB(40);
  EXPECT_LE(many, few + 2048) << "4 sheets: " << few << " KiB";
}

}  // namespace
