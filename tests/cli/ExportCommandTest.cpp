// kinoquad-export's command line: options, where each sheet goes, failures, exit statuses and
// what is printed (in English: the tests run in the C locale; tests/cli/binary_test.sh checks
// the Japanese).
#include <gtest/gtest.h>
#include <jerror.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "Child.h"
#include "Command.h"
#include "FrameFiles.h"
#include "TestSheets.h"
#include "cli/ExportCommand.h"
#include "cli/ExportSheet.h"
#include "cli/OptionTable.h"
#include "cli/Options.h"
#include "cli/SheetPlan.h"
#include "export/ExportFormats.h"
#include "process/Processors.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

struct TRun {
  int status;
  std::string out;
  std::string err;
};

TRun Export(const Args& args, bool terminal = false) {
  TRun run{0, "", ""};
  run.status = RunExportCommand(
      args,
      [&](std::string_view text) {
        run.out += text;
        return true;
      },
      [&](std::string_view text) {
        run.err += text;
        return true;
      },
      terminal);
  return run;
}

// The system's words for an errno, as the program appends them (the tests run in the C locale).
std::string SystemText(int error) {
  return std::strerror(error);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> AllFrameNames() {
  std::vector<std::string> names;
  for (int n = 1; n <= 16; ++n) names.push_back(FrameName(n));
  return names;
}

// The current folder while it lives.
struct TInFolder {
  fs::path previous = fs::current_path();
  explicit TInFolder(const std::string& folder) { fs::current_path(folder); }
  ~TInFolder() { fs::current_path(previous); }
};

// The sheets of the runs below, made once.
class ExportCommandTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheets_ = new TTestFolder;
    WriteFileBytes(*sheets_ / "large.jpg",
                   MakeSheetJpeg({.Name = "large", .Width = 1280, .Height = 1000}));
    WriteFileBytes(*sheets_ / "small.jpg",
                   MakeSheetJpeg({.Name = "small", .Width = 700, .Height = 500}));
    WriteFileBytes(*sheets_ / "gray.jpeg",
                   MakeSheetJpeg({.Name = "gray", .Width = 640, .Height = 480, .Grayscale = true}));
    WriteFileBytes(*sheets_ / "bad.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  }
  static void TearDownTestSuite() {
    delete sheets_;
    sheets_ = nullptr;
  }
  static std::string Sheet(const std::string& name) { return *sheets_ / name; }

  // The files that a single-sheet export writes for the sheet, exported once per program.
  static const std::vector<TBytes>& SingleExport(const std::string& sheet) {
    static std::map<std::string, std::vector<TBytes>> exports;
    const auto [place, added] = exports.try_emplace(sheet);
    if (added) {
      TTestFolder folder;
      ExportSheet(sheet, folder.Path());
      for (int n = 1; n <= 16; ++n) place->second.push_back(ReadFileBytes(folder / FrameName(n)));
    }
    return place->second;
  }
  void ExpectSameFrames(const std::string& folder, const std::string& sheet) {
    ASSERT_EQ(FilesIn(folder), AllFrameNames());
    const auto& expected = SingleExport(sheet);
    for (int n = 1; n <= 16; ++n) {
      EXPECT_TRUE(ReadFileBytes(folder + "/" + FrameName(n)) == expected[n - 1])
          << folder << " " << n;
    }
  }

  static inline TTestFolder* sheets_ = nullptr;
  TTestFolder out_;
};

TEST(ParseArgumentsTest, ReadsOptionsAnywhereInEitherForm) {
  struct TCase {
    Args args;
    std::string folder;
    int jobs;
    Args sheets;
  };
  const TCase cases[] = {
      {{"a.jpg"}, "", 0, {"a.jpg"}},
      {{"-o", "out", "-j", "3", "a.jpg", "b.jpg"}, "out", 3, {"a.jpg", "b.jpg"}},
      {{"-oout", "-j2", "a.jpg"}, "out", 2, {"a.jpg"}},
      {{"--output=out", "--jobs=4", "a.jpg"}, "out", 4, {"a.jpg"}},
      {{"--output", "out", "--jobs", "5", "a.jpg"}, "out", 5, {"a.jpg"}},
      {{"--out=o", "--jo=6", "a.jpg"}, "o", 6, {"a.jpg"}},  // unambiguous abbreviations
      {{"a.jpg", "-o", "x", "b.jpg", "-o", "y"}, "y", 0, {"a.jpg", "b.jpg"}},
      {{"-o", "-dash", "a.jpg"}, "-dash", 0, {"a.jpg"}},
      {{"-j", "100000", "a.jpg"}, "", 256, {"a.jpg"}},
      {{"--", "-o.jpg", "--help"}, "", 0, {"-o.jpg", "--help"}},
      {{"-"}, "", 0, {"-"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TExportOptions options = ParseArguments(c.args);
    EXPECT_FALSE(options.Help);
    EXPECT_FALSE(options.Version);
    EXPECT_EQ(options.OutputFolder, c.folder);
    EXPECT_EQ(options.Jobs, c.jobs);
    EXPECT_EQ(options.Sheets, c.sheets);
    EXPECT_EQ(options.Settings.Format, TExportFormat::Bmp);
  }
  EXPECT_TRUE(ParseArguments({"a.jpg", "--help", "-x"}).Help);
  EXPECT_TRUE(ParseArguments({"-h"}).Help);
  EXPECT_TRUE(ParseArguments({"--version"}).Version);
}

// --frames and --scale, for every format they apply to (the windows' choice by default).
TEST(ParseArgumentsTest, FramesAndScaleAreTheExportsChoice) {
  struct TCase {
    Args args;
    std::vector<int> frames;  // indexes
    int scale;
  };
  std::vector<int> every(16);
  for (int i = 0; i < 16; ++i) every[i] = i;
  const TCase cases[] = {
      {{"a.jpg"}, every, 1},
      {{"--frames=1-16", "a.jpg"}, every, 1},
      {{"--frames", "16-1", "--format=gif", "a.jpg"},
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
       1},
      {{"--frames=1,3,5-9", "--scale=8", "--format=png", "a.jpg"}, {0, 2, 4, 5, 6, 7, 8}, 8},
      {{"--frames=02,2-2,16", "--scale", "1", "--format=png", "a.jpg"}, {1, 1, 15}, 1},
      {{"--scale=3", "--format=webp", "--frames=4-1,9", "a.jpg"}, {3, 2, 1, 0, 8}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TExportSettings settings = ParseArguments(c.args).Settings;
    EXPECT_EQ(settings.Choice.Frames, c.frames);
    EXPECT_EQ(settings.Choice.Scale, c.scale);
    EXPECT_EQ(settings.Choice.FileName, "");
  }
}

TEST(ParseArgumentsTest, AnimationOptionsChooseFormatDelayLoopsAndQuality) {
  struct TCase {
    Args args;
    TExportFormat format;
    int delay, loops, quality;
    bool bounce = false;
  };
  const TCase cases[] = {
      {{"a.jpg"}, TExportFormat::Bmp, 125, 0, -1},
      {{"--format=png", "a.jpg"}, TExportFormat::Png, 125, 0, -1},
      {{"--format", "gif", "--speed=low", "a.jpg"}, TExportFormat::Gif, 250, 0, -1},
      {{"--format=webp", "--slow", "a.jpg"}, TExportFormat::Webp, 500, 0, -1},
      {{"--slow", "--speed", "low", "--loop=3", "--format=gif", "a.jpg"},
       TExportFormat::Gif,
       1000,
       3,
       -1},
      {{"--speed=low", "--speed=high", "--loop", "65535", "--format=webp", "a.jpg"},
       TExportFormat::Webp,
       125,
       65535,
       -1},
      {{"--quality=0", "--format=webp", "a.jpg"}, TExportFormat::Webp, 125, 0, 0},
      {{"--quality", "100", "--format", "webp", "a.jpg"}, TExportFormat::Webp, 125, 0, 100},
      // Values in either case.
      {{"--format=GIF", "--speed=LOW", "a.jpg"}, TExportFormat::Gif, 250, 0, -1},
      {{"--format=Png", "a.jpg"}, TExportFormat::Png, 125, 0, -1},
      {{"--format=WebP", "--speed=High", "a.jpg"}, TExportFormat::Webp, 125, 0, -1},
      {{"--format=BMP", "a.jpg"}, TExportFormat::Bmp, 125, 0, -1},
      // --delay in place of --speed and --slow, before or after them; --bounce.
      {{"--delay=10", "--format=gif", "a.jpg"}, TExportFormat::Gif, 10, 0, -1},
      {{"--speed=low", "--slow", "--delay", "10000", "--format=gif", "a.jpg"},
       TExportFormat::Gif,
       10000,
       0,
       -1},
      {{"--delay=333", "--speed=low", "--bounce", "--format=webp", "a.jpg"},
       TExportFormat::Webp,
       333,
       0,
       -1,
       true},
      {{"a.jpg", "--bounce", "--format=webp"}, TExportFormat::Webp, 125, 0, -1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TExportSettings settings = ParseArguments(c.args).Settings;
    EXPECT_EQ(settings.Format, c.format);
    EXPECT_EQ(settings.Animation.FrameDelayMs, c.delay);
    EXPECT_EQ(settings.Animation.Loops, c.loops);
    EXPECT_EQ(settings.Animation.Quality, c.quality);
    EXPECT_EQ(settings.Animation.Bounce, c.bounce);
  }
}

// Each refusal, in the words the user sees (LC_ALL=C: the English texts).
TEST(ParseArgumentsTest, RefusesWhatCannotBeRun) {
  const std::pair<Args, std::string> cases[] = {
      {{}, "no sheet given"},
      {{"-o", "out"}, "no sheet given"},
      {{"a.jpg", "-o"}, "the output folder must follow -o"},
      {{"a.jpg", "--output"}, "the output folder must follow --output"},
      {{"a.jpg", "-j"}, "a value must follow -j"},
      {{"a.jpg", "--loop"}, "a value must follow --loop"},
      {{"-j", "0", "a.jpg"}, "-j takes a whole number of 1 or more: 0"},
      {{"-jx", "a.jpg"}, "-j takes a whole number of 1 or more: x"},
      {{"--jobs=-1", "a"}, "--jobs takes a whole number of 1 or more: -1"},
      {{"-x", "a.jpg"}, "invalid option -- 'x'"},
      // A short option's byte, escaped, also within a cluster (not the argument before it).
      {{"--slow", "-\x1b[2J", "a.jpg"}, R"(invalid option -- ''$'\033')"},
      {{"-\xc3\xa9", "a.jpg"}, R"(invalid option -- ''$'\303')"},
      {{"--frobnicate", "a.jpg"}, "unrecognized option '--frobnicate'"},
      {{"--slow=2", "a.jpg"}, "unrecognized option '--slow=2'"},
      {{"--format=jpg", "a"}, "unknown format: jpg (bmp, png, gif, webp, mp4 or apng)"},
      {{"--format=JPG", "a"}, "unknown format: JPG (bmp, png, gif, webp, mp4 or apng)"},
      {{"--speed=Fast", "a"}, "unknown speed: Fast (high or low)"},
      {{"--speed=fast", "a"}, "unknown speed: fast (high or low)"},
      {{"--loop=65536", "a"}, "--loop takes a whole number from 0 to 65535: 65536"},
      {{"--loop=-1", "a"}, "--loop takes a whole number from 0 to 65535: -1"},
      {{"--quality=101", "a"}, "--quality takes a whole number from 0 to 100: 101"},
      {{"--quality=", "a"}, "--quality takes a whole number from 0 to 100: ''"},
      {{"--memory=1 G", "a"}, "--memory takes a size such as 512M or 2G: '1 G'"},
      {{"-j", "\n", "a"}, R"(-j takes a whole number of 1 or more: ''$'\n')"},
      {{"--subfolders", "-o", "-", "--format=gif", "a"},
       "-o - writes to standard output, not into --subfolders"},
      {{"--delay=9", "a"}, "--delay takes a whole number of milliseconds from 10 to 10000: 9"},
      {{"--delay=10001", "a"},
       "--delay takes a whole number of milliseconds from 10 to 10000: 10001"},
      {{"--delay=1.5", "a"}, "--delay takes a whole number of milliseconds from 10 to 10000: 1.5"},
      {{"a", "--delay"}, "a value must follow --delay"},
      {{"--bounce=1", "a"}, "unrecognized option '--bounce=1'"},
      // Standard output takes one animation.
      {{"-o", "-", "a"},
       "-o - writes an animation to standard output, not bmp frame files (--format gif, webp, mp4 "
       "or apng)"},
      {{"--format=png", "--output=-", "a"},
       "-o - writes an animation to standard output, not png frame files (--format gif, webp, mp4 "
       "or apng)"},
      {{"--format=gif", "-o-", "a", "b"},
       "-o - writes only one sheet to standard output; 2 were given"},
      // -v is --verbose here, not --version; it and -q exclude each other.
      {{"-v"}, "no sheet given"},
      {{"-q", "--verbose", "a"}, "--quiet (-q) and --verbose (-v) exclude each other"},
      {{"-vq", "a"}, "--quiet (-q) and --verbose (-v) exclude each other"},
      {{"--null", "a"}, "--null applies to the list of --files-from only"},
      {{"a", "--files-from"}, "a value must follow --files-from"},
      {{"--files-from=-", "a", "-"},
       "the sheet - and --files-from=- cannot both read standard input"},
      // A list goes into sub-folders, which standard output has none of.
      {{"--files-from=l", "--format=gif", "-o", "-"},
       "-o - writes to standard output, not into --subfolders"},
      // --frames names its first bad part; --scale its range.
      {{"--frames=0", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: 0"},
      {{"--frames=1,17", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: 17"},
      {{"--frames", "1,,2", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: ''"},
      {{"--frames=1-3,4-x,q", "a"},
       "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: 4-x"},
      {{"--frames=1-2-3", "a"},
       "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: 1-2-3"},
      {{"--frames= 1", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: ' 1'"},
      {{"--frames=", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: ''"},
      {{"--frames=-3", "a"}, "--frames takes frames from 1 to 16 as 1-8, 16-1 or 1,3,5-9: -3"},
      {{"--scale=0", "--format=png", "a"}, "--scale takes a whole number from 1 to 8: 0"},
      {{"--scale=9", "--format=gif", "a"}, "--scale takes a whole number from 1 to 8: 9"},
  };
  for (const auto& [args, text] : cases) {
    try {
      ParseArguments(args);
      ADD_FAILURE() << "accepted " << testing::PrintToString(args);
    } catch (const EUsageError& e) {
      EXPECT_EQ(e.what(), text) << testing::PrintToString(args);
    }
  }
}

TEST(PlanSheetsTest, OneSheetGoesIntoTheOutputFolderItself) {
  for (const char* sheet : {"in/a.jpg", "-", "...jpg"}) {
    const auto jobs = PlanSheets({sheet}, "out");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Sheet, sheet);
    EXPECT_EQ(jobs[0].Folder, "out");
  }
}

TEST(PlanSheetsTest, SeveralSheetsGoIntoSubFoldersNamedAfterTheirFiles) {
  struct TCase {
    std::string output;
    Args folders;
  };
  const Args sheets = {"in/a.jpg", "B.JPG", "c.tar.jpeg", "noext", "/abs/d.jpg", ".hidden"};
  const TCase cases[] = {
      {"out", {"out/a", "out/B", "out/c.tar", "out/noext", "out/d", "out/.hidden"}},
      {"out/", {"out/a", "out/B", "out/c.tar", "out/noext", "out/d", "out/.hidden"}},
      {"", {"a", "B", "c.tar", "noext", "d", ".hidden"}},
  };
  for (const TCase& c : cases) {
    const auto jobs = PlanSheets(sheets, c.output);
    ASSERT_EQ(jobs.size(), sheets.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].Sheet, sheets[i]);
      EXPECT_EQ(jobs[i].Folder, c.folders[i]);
    }
  }
}

// A stem that would leave the output folder or name it itself gives "sheet-N" instead.
TEST(PlanSheetsTest, NamesThatMakeNoFolderInsideGetOneOfTheirOwn) {
  const Args sheets = {"a.jpg", "...jpg", "dir/..jpg", "-", "dir/..", "x/", "..", "b.jpg"};
  const Args folders = {"out/a",       "out/sheet-2", "out/sheet-3", "out/sheet-4",
                        "out/sheet-5", "out/sheet-6", "out/sheet-7", "out/b"};
  const auto jobs = PlanSheets(sheets, "out");
  ASSERT_EQ(jobs.size(), sheets.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].Folder, folders[i]) << sheets[i];
}

TEST(PlanSheetsTest, SheetsThatWouldShareAFolderAreRefusedByName) {
  const Args cases[] = {
      {"x/a.jpg", "y/a.jpg"},
      {"a.jpg", "b.jpg", "a.jpg"},
      {"a.jpg", "a.jpeg"},
  };
  for (const Args& sheets : cases) {
    try {
      PlanSheets(sheets, "out");
      ADD_FAILURE() << "accepted " << testing::PrintToString(sheets);
    } catch (const EUsageError& e) {
      EXPECT_EQ(e.what(), sheets.front() + " and " + sheets.back() +
                              " would both be written into the folder out/a");
    }
  }
  // Standard input can be read once only.
  EXPECT_THROW(PlanSheets({"-", "a.jpg", "-"}, "out"), EUsageError);
}

// Paths are put into a message once, as they are: a "%s" in one is not filled in again.
TEST(PlanSheetsTest, PlaceholdersInPathsStayAsTheyAre) {
  try {
    PlanSheets({"%s/a.jpg", "%d%s/a.jpg", "x.jpg"}, "o%s");
    ADD_FAILURE() << "accepted";
  } catch (const EUsageError& e) {
    EXPECT_STREQ(e.what(), "%s/a.jpg and %d%s/a.jpg would both be written into the folder o%s/a");
  }
}

TEST_F(ExportCommandTest, OneSheetWritesItsFramesIntoTheOutputFolderMadeWithItsParents) {
  const std::string output = out_ / "new/deeper";
  const TRun run = Export({"-o", output, Sheet("large.jpg")});
  EXPECT_EQ(run.status, ExitWritten);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ExpectSameFrames(output, Sheet("large.jpg"));
}

TEST_F(ExportCommandTest, SeveralSheetsWriteIntoTheirOwnSubFolders) {
  fs::create_directory(out_ / "small");  // an existing one is used as it is
  WriteFileBytes(out_ / "small/Kinoq03.bmp", std::vector<std::uint8_t>(300000, 7));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const TRun run = Export({"-j", jobs, Sheet("large.jpg"), Sheet("small.jpg"), Sheet("gray.jpeg"),
                             "-o", out_.Path()});
    EXPECT_EQ(run.status, ExitWritten);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn(out_.Path()), (Args{"gray", "large", "small"}));
    ExpectSameFrames(out_ / "large", Sheet("large.jpg"));
    ExpectSameFrames(out_ / "small", Sheet("small.jpg"));
    ExpectSameFrames(out_ / "gray", Sheet("gray.jpeg"));
  }
}

// The exact names that once wrote beside the output folder ("...jpg": stem "..") or into it
// ("..jpg": stem "."): each gets a folder of its own inside it.
TEST_F(ExportCommandTest, DotNamedSheetsStayInsideTheOutputFolder) {
  fs::create_directories(out_ / "in");
  fs::copy_file(Sheet("small.jpg"), out_ / "in/...jpg");
  fs::copy_file(Sheet("gray.jpeg"), out_ / "in/..jpg");
  const std::string output = out_ / "out/inner";
  const TRun run = Export({"-o", output, out_ / "in/...jpg", out_ / "in/..jpg"});
  EXPECT_EQ(run.status, ExitWritten);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FilesIn(out_.Path()), (Args{"in", "out"}));
  EXPECT_EQ(FilesIn(out_ / "out"), Args{"inner"});
  EXPECT_EQ(FilesIn(output), (Args{"sheet-1", "sheet-2"}));
  ExpectSameFrames(output + "/sheet-1", Sheet("small.jpg"));
  ExpectSameFrames(output + "/sheet-2", Sheet("gray.jpeg"));
}

// Failing sheets are reported in the order of the arguments, each under its name, with the
// system's and libjpeg's own words, however the parallel runs finish; the others are written,
// and a sheet that fails leaves no folder.
TEST_F(ExportCommandTest, FailedSheetsAreReportedInOrderAndDoNotStopTheOthers) {
  Args args = {"-j", "3", "-o", out_.Path()};
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    const std::string good = out_ / ("good" + std::to_string(i) + ".jpg");
    fs::copy_file(Sheet(i % 2 ? "small.jpg" : "large.jpg"), good);
    const std::string missing = out_ / ("missing" + std::to_string(i) + ".jpg");
    const std::string bad = out_ / ("bad" + std::to_string(i) + ".jpg");
    fs::copy_file(Sheet("bad.jpg"), bad);
    args.insert(args.end(), {good, missing, bad});
    expected.push_back("kinoquad-export: " + missing +
                       ": cannot open the file: " + SystemText(ENOENT));
    expected.push_back("kinoquad-export: " + bad + ": JPEG error #" + std::to_string(JERR_NO_SOI) +
                       " (Not a JPEG file: starts with 0x6e 0x6f)");
  }
  const TRun run = Export(args);
  EXPECT_EQ(run.status, ExitFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Lines(run.err), expected);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(FilesIn(out_ / ("good" + std::to_string(i))), AllFrameNames());
    EXPECT_FALSE(fs::exists(out_ / ("bad" + std::to_string(i))));
    EXPECT_FALSE(fs::exists(out_ / ("missing" + std::to_string(i))));
  }
}

TEST_F(ExportCommandTest, FolderFailuresNameThePathAndTheReason) {
  // A file stands where a sheet's folder would go.
  WriteFileBytes(out_ / "small", {1});
  const TRun run = Export({"-o", out_.Path(), Sheet("small.jpg"), Sheet("gray.jpeg")});
  EXPECT_EQ(run.status, ExitFailed);
  EXPECT_EQ(run.err, "kinoquad-export: " + Sheet("small.jpg") + ": cannot create folder " +
                         out_ / "small" + ": " + SystemText(ENOTDIR) + "\n");
  EXPECT_EQ(FilesIn(out_ / "gray"), AllFrameNames());
  // A file where a parent of the output folder would go: EveryRefusalGivesItsReason's table.
}

// A frame file the user may not write stops the sheet there, as in the windows, though the
// folder would let a new file take its name: the frames before it written, it and those after
// as they were. Run as nobody in nobody's folder (or as the user running the test).
TEST_F(ExportCommandTest, AFrameFileTheUserMayNotWriteFailsTheSheet) {
  const std::string folder = out_ / "frames", blocked = folder + "/Kinoq03.bmp";
  fs::create_directory(folder);
  WriteFileBytes(blocked, {1, 2, 3});
  ASSERT_EQ(::chmod(blocked.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  }
  const auto result = InChild(BecomeUnprivileged, [&] {
    const TRun run = Export({"-o", folder, Sheet("small.jpg")});
    return std::to_string(run.status) + " " + run.err;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::to_string(ExitFailed) + " kinoquad-export: " + Sheet("small.jpg") +
                         ": cannot create file " + blocked + ": " + SystemText(EACCES) + "\n");
  EXPECT_EQ(ReadFileBytes(blocked), (TBytes{1, 2, 3}));
  EXPECT_EQ(FilesIn(folder),
            (std::vector<std::string>{"Kinoq01.bmp", "Kinoq02.bmp", "Kinoq03.bmp"}));
}

// The sheet's bytes up to its first scan's header and count bytes of its data.
TBytes CutAfterScanHeader(TBytes bytes, std::size_t count) {
  const TBytes sos = {0xFF, 0xDA};
  const auto at = std::search(bytes.begin(), bytes.end(), sos.begin(), sos.end());
  const std::size_t length = (std::size_t{at[2]} << 8) | at[3];
  bytes.resize(static_cast<std::size_t>(at - bytes.begin()) + 2 + length + count);
  return bytes;
}

// The restart marker that ends MCU row `row` (of a sheet with a restart marker every row) given
// the number of the next one: the library resynchronises there, its data complete.
TBytes WithRestartMarkerOutOfOrder(TBytes bytes, int row) {
  int seen = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7 && seen++ == row) {
      bytes[i + 1] = static_cast<std::uint8_t>(0xD0 + (bytes[i + 1] - 0xD0 + 1) % 8);
      return bytes;
    }
  }
  throw std::runtime_error("no restart marker after row " + std::to_string(row));
}

// A file that ends before the data of its frames (copied in part) fails and writes nothing: cut
// after its header, in the middle of its frames' rows, or before its last scans; the others are
// written. Cut below the frames, a sheet of one scan is written without a word.
TEST_F(ExportCommandTest, ASheetCutShortFailsAndWritesNothing) {
  const TSheetRecipe small{.Name = "cut", .Width = 700, .Height = 500};
  const TSheetRecipe progressive{.Name = "cut", .Width = 700, .Height = 500, .Progressive = true};
  TSheetRecipe middle = small, later = progressive, below = small;
  middle.KeepFraction = 0.6;  // the frames take the top 95 % of the rows
  later.KeepFraction = 0.8;
  below.Height = 1000;
  below.KeepFraction = 0.9;
  const std::pair<const char*, TBytes> cases[] = {
      {"header", CutAfterScanHeader(MakeSheetJpeg(small), 40)},
      {"middle", MakeSheetJpeg(middle)},
      {"scans", MakeSheetJpeg(later)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string cut = out_ / (std::string(name) + ".jpg");
    WriteFileBytes(cut, bytes);
    const std::string folder = out_ / name;
    const TRun run = Export({"-o", folder, cut, Sheet("small.jpg")});
    EXPECT_EQ(run.status, ExitFailed);
    EXPECT_EQ(Lines(run.err), Args{"kinoquad-export: " + cut +
                                   ": the JPEG file ends before the data of its frames"});
    EXPECT_EQ(FilesIn(folder), Args{"small"});
    EXPECT_EQ(FilesIn(folder + "/small"), AllFrameNames());
  }
  // A progressive file without its end-of-image marker holds all of its data.
  TBytes withoutEnd = MakeSheetJpeg(progressive);
  withoutEnd.resize(withoutEnd.size() - 2);
  struct TWritten {
    const char* name;
    TBytes bytes;
    const char* warning;
  };
  const TWritten written[] = {
      {"below", MakeSheetJpeg(below), ""},
      {"noend", withoutEnd, ": warning: exported from damaged data (Premature end of JPEG file)\n"},
  };
  for (const TWritten& w : written) {
    SCOPED_TRACE(w.name);
    const std::string sheet = out_ / (std::string(w.name) + ".jpg");
    WriteFileBytes(sheet, w.bytes);
    const TRun run = Export({"-o", out_ / w.name, sheet});
    EXPECT_EQ(run.status, ExitWritten);
    EXPECT_EQ(run.err, *w.warning ? "kinoquad-export: " + sheet + w.warning : "");
    EXPECT_EQ(FilesIn(out_ / w.name), AllFrameNames());
  }
}

// Frame files are written as the sheet is decoded, but a sheet that fails on the way writes
// nothing: an earlier export in its folder stays as it was, with no temporary file beside it,
// and the folders made for it go again, its parents included; nor do the frames before a file
// that failed first.
TEST_F(ExportCommandTest, ASheetThatFailsAsItIsDecodedLeavesItsFolderAsItWas) {
  TSheetRecipe recipe{.Name = "cut", .Width = 700, .Height = 500};
  recipe.KeepFraction = 0.6;  // the file ends among the third row of frames
  const std::string cut = out_ / "cut.jpg";
  WriteFileBytes(cut, MakeSheetJpeg(recipe));
  const std::string folder = out_ / "earlier";
  ASSERT_EQ(Export({"-o", folder, Sheet("small.jpg")}).status, ExitWritten);
  const TListing before = ListFolder(folder);
  for (const char* format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(Export({"--format", format, "-o", folder, cut}).status, ExitFailed);
    EXPECT_EQ(ListFolder(folder), before);
    for (const char* made : {"made/for/it", "made/for/it/"}) {
      EXPECT_EQ(Export({"--format", format, "-o", out_ / made, cut}).status, ExitFailed);
      EXPECT_FALSE(fs::exists(out_ / "made")) << made;
    }
  }
  // A file that fails on the way (a folder where Kinoq03.bmp goes) waits for the end of the
  // decode: the sheet cut short is told, and the frames before it are not written either.
  const std::string blocked = out_ / "blocked";
  fs::create_directories(blocked + "/Kinoq03.bmp");
  const TRun run = Export({"-o", blocked, cut});
  EXPECT_EQ(run.status, ExitFailed);
  EXPECT_EQ(Lines(run.err),
            Args{"kinoquad-export: " + cut + ": the JPEG file ends before the data of its frames"});
  EXPECT_EQ(FilesIn(blocked), Args{"Kinoq03.bmp"});
}

// A folder claimed by a sheet that then failed, and removed its folder, no longer counts against
// a new folder that has its inode.
TEST(FolderClaimsTest, AClaimOnAFolderSinceRemovedIsNoClash) {
  TTestFolder root;
  const std::string first = root / "first", second = root / "second";
  fs::create_directory(first);
  TFolderClaims claims;
  EXPECT_EQ(claims.Claim(first, "a.jpg"), "");
  EXPECT_EQ(claims.Claim(first, "a.jpg"), "");
  EXPECT_NE(claims.Claim(first, "b.jpg"), "");
  // The same inode under another name, the first gone.
  fs::rename(first, second);
  EXPECT_EQ(claims.Claim(second, "b.jpg"), "");
  EXPECT_NE(claims.Claim(second, "c.jpg"), "");
}

// Data the library decodes past, complete to its end: the frames are written and the sheet named
// in one warning line, the run still a success; --strict fails it and writes nothing.
TEST_F(ExportCommandTest, ASheetDecodedPastDamageIsWarnedOfOrRefused) {
  const std::string damaged = out_ / "damaged.jpg";
  WriteFileBytes(
      damaged,
      WithRestartMarkerOutOfOrder(
          MakeSheetJpeg({.Name = "damaged", .Width = 700, .Height = 500, .RestartRows = 1}), 10));
  const std::string library = "Corrupt JPEG data: found marker 0xd3 instead of RST2";
  const TRun run = Export({"-o", out_ / "o", damaged, Sheet("small.jpg")});
  EXPECT_EQ(run.status, ExitWritten);
  EXPECT_EQ(Lines(run.err), Args{"kinoquad-export: " + damaged +
                                 ": warning: exported from damaged data (" + library + ")"});
  EXPECT_EQ(FilesIn(out_ / "o/damaged"), AllFrameNames());
  EXPECT_EQ(FilesIn(out_ / "o/small"), AllFrameNames());

  const TRun strict = Export({"--strict", "-o", out_ / "strict", damaged});
  EXPECT_EQ(strict.status, ExitFailed);
  EXPECT_EQ(Lines(strict.err),
            Args{"kinoquad-export: " + damaged + ": the JPEG data is damaged (" + library + ")"});
  EXPECT_FALSE(fs::exists(out_ / "strict"));
}

TEST_F(ExportCommandTest, ClashingSheetsStopTheRunBeforeAnythingIsWritten) {
  fs::create_directory(out_ / "other");
  fs::copy_file(Sheet("small.jpg"), out_ / "other/large.jpg");
  const TRun run =
      Export({"-o", out_.Path(), Sheet("gray.jpeg"), Sheet("large.jpg"), out_ / "other/large.jpg"});
  EXPECT_EQ(run.status, ExitUsage);
  EXPECT_EQ(Lines(run.err),
            (Args{"kinoquad-export: " + Sheet("large.jpg") + " and " + out_ / "other/large.jpg" +
                      " would both be written into the folder " + out_ / "large",
                  "Try 'kinoquad-export --help' for more information."}));
  EXPECT_EQ(FilesIn(out_.Path()), Args{"other"});

  // The same sheet twice clashes with itself.
  EXPECT_EQ(Export({"-o", out_.Path(), Sheet("gray.jpeg"), Sheet("gray.jpeg")}).status, ExitUsage);
  EXPECT_EQ(FilesIn(out_.Path()), Args{"other"});
}

// Two names of one folder (here a link; a file system that ignores case is the same road) clash
// as equal names do: refused before anything is written when the folder is there at the start,
// and, when it is made by one sheet during the run, the other sheet fails, writing nothing there.
TEST_F(ExportCommandTest, TwoNamesOfOneFolderClash) {
  fs::create_directories(out_ / "in1");
  fs::create_directories(out_ / "in2");
  const std::string first = out_ / "in1/a.jpg", second = out_ / "in2/A.jpg";
  fs::copy_file(Sheet("small.jpg"), first);
  fs::copy_file(Sheet("gray.jpeg"), second);
  const std::string out = out_ / "out";
  fs::create_directory(out);
  fs::create_directory_symlink("a", out + "/A");
  const std::string clash =
      first + " and " + second + " would both be written into the folder " + out + "/A";

  // The link's target is made by the first sheet.
  TRun run = Export({"-j", "1", "-o", out, first, second});
  EXPECT_EQ(run.status, ExitFailed);
  EXPECT_EQ(Lines(run.err), Args{"kinoquad-export: " + second + ": " + clash});
  ExpectSameFrames(out + "/a", first);

  // Both names are there from the start.
  fs::remove_all(out + "/a");
  fs::create_directory(out + "/a");
  run = Export({"-j", "2", "-o", out, first, second});
  EXPECT_EQ(run.status, ExitUsage);
  EXPECT_EQ(Lines(run.err), (Args{"kinoquad-export: " + clash,
                                  "Try 'kinoquad-export --help' for more information."}));
  EXPECT_TRUE(fs::is_empty(out + "/a"));
}

// A folder link on the output path, planted in a folder anyone may write whose sticky bit is set
// (as /tmp), is followed only where the kernel's protected_symlinks rule would follow it: a link
// of the exporting user or of the folder's owner. Another's is refused before any folder is made
// or frame written through it; where the folder is only sticky or only open to all, it is
// followed.
TEST_F(ExportCommandTest, AFolderLinkPlantedInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kNobody = 65534;
  struct TCase {
    const char* name;
    mode_t dropMode;
    uid_t linkOwner;
    uid_t dropOwner;
    const char* output;  // from drop/
    bool followed;
  };
  const TCase cases[] = {
      {"another's", 01777, kNobody, 0, "out", false},
      {"another's, a folder to make", 01777, kNobody, 0, "out/sub", false},
      {"another's, through a chain", 01777, kNobody, 0, "chain/sub", false},
      {"own", 01777, 0, 0, "out/sub", true},
      {"the folder owner's", 01777, kNobody, kNobody, "out", true},
      {"sticky only", 01775, kNobody, 0, "out/sub", true},
      {"open to all only", 0777, kNobody, 0, "out", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestFolder root;
    const std::string drop = root / "drop", target = root / "private";
    fs::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
    MakeFolderWithLink(drop, c.dropMode, c.dropOwner, "out", target, c.linkOwner);
    fs::create_directory_symlink("out", drop + "/chain");  // the user's own, to the other
    const std::string output = drop + "/" + c.output;
    const TRun run = Export({"-o", output, Sheet("small.jpg")});
    if (c.followed) {
      EXPECT_EQ(run.status, ExitWritten);
      EXPECT_EQ(run.err, "");
      ExpectSameFrames(output, Sheet("small.jpg"));
    } else {
      EXPECT_EQ(run.status, ExitFailed);
      EXPECT_EQ(run.err, "kinoquad-export: " + Sheet("small.jpg") + ": cannot create folder " +
                             output + ": " + SystemText(EACCES) + "\n");
      EXPECT_TRUE(fs::is_empty(target));
    }
    EXPECT_EQ(FilesIn(drop), (Args{"chain", "out"}));
  }
}

// Run from inside the output folder, which already holds an older frame file: the folder, the
// current one, and the sheets' are listed before and after.
TEST_F(ExportCommandTest, UsageErrorsExitWithTwoAndWriteNothing) {
  WriteFileBytes(out_ / "Kinoq01.bmp", {1, 2, 3});
  const std::string sheet = out_ / "sheet.jpg";
  fs::copy_file(Sheet("small.jpg"), sheet);
  const TListing before = ListFolder(out_.Path());
  const TListing sheetsBefore = ListFolder(fs::path(Sheet("small.jpg")).parent_path());
  {
    const TInFolder inOutput(out_.Path());
    for (const Args& args :
         {Args{}, Args{"-j", "none", sheet}, Args{"-Q", sheet},
          Args{"-o", out_.Path(), "-j", "0", sheet}, Args{sheet, "-o"}, Args{"-o", "-", sheet},
          Args{"--format=webp", "-o", "-", sheet, sheet}, Args{"--delay=0", sheet}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const TRun run = Export(args);
      EXPECT_EQ(run.status, ExitUsage);
      EXPECT_EQ(run.out, "");
      const auto lines = Lines(run.err);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].rfind("kinoquad-export: ", 0), 0u);
      EXPECT_EQ(lines[1], "Try 'kinoquad-export --help' for more information.");
      EXPECT_EQ(ListFolder(out_.Path()), before);
    }
  }
  EXPECT_EQ(ListFolder(fs::path(Sheet("small.jpg")).parent_path()), sheetsBefore);
}

// -o NAME.EXT: one sheet's animation in that file, its format the extension's (in either case)
// unless --format names it; an existing folder of that name stays a folder; the refusals, each
// one line, writing nothing.
TEST_F(ExportCommandTest, AFileNameWithAnAnimationsExtensionIsThatAnimationsFile) {
  fs::create_directory(out_ / "was.gif");
  const std::string sheet = Sheet("small.jpg");
  const std::string usage = "Try 'kinoquad-export --help' for more information.";
  struct TCase {
    Args args;
    int status;
    Args written;  // the files under out_ afterwards, besides was.gif/
    std::string refusal = {};
  };
  const TCase cases[] = {
      {{"-o", "ball.gif", sheet}, ExitWritten, {"ball.gif"}},
      {{"-o", "Ball.WEBP", "--loop=2", sheet}, ExitWritten, {"Ball.WEBP"}},
      {{"-o", "clip.mp4", sheet}, ExitWritten, {"clip.mp4"}},
      // APNG's two extensions: .png names the animation, not PNG frame files.
      {{"-o", "a.apng", sheet}, ExitWritten, {"a.apng"}},
      {{"-o", "b.png", "--frames=1-4", sheet}, ExitWritten, {"b.png"}},
      {{"-o", "x.png", "--format=png", sheet},
       ExitUsage,
       {},
       "x.png is one animation's file, and --format=png writes frame files (give a folder)"},
      {{"--format=gif", "-o", "sub/deep/b.gif", "--frames=16-1", sheet},
       ExitWritten,
       {"sub", "sub/deep", "sub/deep/b.gif"}},
      // An existing folder keeps its meaning; a trailing slash makes one.
      {{"--format=gif", "-o", "was.gif", sheet}, ExitWritten, {"was.gif/Kinoq.gif"}},
      {{"--format=webp", "-o", "dir.webp/", sheet},
       ExitWritten,
       {"dir.webp", "dir.webp/Kinoq.webp"}},
      // Not an animation's extension: a folder, as ever.
      {{"-o", "frames.bmp", "--frames=2", sheet},
       ExitWritten,
       {"frames.bmp", "frames.bmp/Kinoq02.bmp"}},
      {{"-o", "x.gif", "--format=webp", sheet},
       ExitUsage,
       {},
       "x.gif is a file of --format=gif, not of --format=webp"},
      {{"-o", "x.gif", "--format=png", sheet},
       ExitUsage,
       {},
       "x.gif is one animation's file, and --format=png writes frame files (give a folder)"},
      {{"-o", "x.webp", sheet, Sheet("gray.jpeg")},
       ExitUsage,
       {},
       "x.webp is one animation's file, for one sheet; 2 were given"},
      {{"-o", "x.gif", "--subfolders", sheet},
       ExitUsage,
       {},
       "x.gif is one animation's file, not a folder for --subfolders or --files-from"},
      {{"-o", "x.gif", "--files-from=list"},
       ExitUsage,
       {},
       "x.gif is one animation's file, not a folder for --subfolders or --files-from"},
      // The extension's format takes the options of an animation.
      {{"-o", "x.gif", "--quality=50", sheet},
       ExitUsage,
       {},
       "--quality does not apply to --format=gif (only to webp)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TTestFolder folder;
    fs::create_directory(folder / "was.gif");
    const TInFolder inside(folder.Path());
    const TRun run = Export(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == ExitUsage) {
      EXPECT_EQ(Lines(run.err), (Args{"kinoquad-export: " + c.refusal, usage}));
    }
    Args written;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
      const std::string name = fs::relative(entry.path(), folder.Path());
      if (name != "was.gif") written.push_back(name);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.written);
  }
}

// The file holds what the folder's animation holds, and replaces an older one.
TEST_F(ExportCommandTest, TheAnimationsFileIsTheFoldersAnimation) {
  const std::string sheet = Sheet("small.jpg");
  WriteFileBytes(out_ / "ball.gif", {1, 2, 3});
  ::chmod((out_ / "ball.gif").c_str(), 0640);
  ASSERT_EQ(Export({"-o", out_ / "ball.gif", "--bounce", sheet}).status, ExitWritten);
  ASSERT_EQ(Export({"-o", out_ / "dir", "--format=gif", "--bounce", sheet}).status, ExitWritten);
  EXPECT_TRUE(ReadFileBytes(out_ / "ball.gif") == ReadFileBytes(out_ / "dir/Kinoq.gif"));
  struct stat status {};
  ASSERT_EQ(::stat((out_ / "ball.gif").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(out_.Path()), (Args{"ball.gif", "dir"}));
}

// An animation is not written onto a terminal, nor a sheet read from one (the program tells
// them by isatty; tests/cli/terminal_test.py runs it on a pseudo-terminal).
TEST_F(ExportCommandTest, TerminalsAreRefusedForAnAnimationOutAndASheetIn) {
  const std::string sheet = Sheet("small.jpg");
  const std::string usage = "Try 'kinoquad-export --help' for more information.";
  struct TCase {
    Args args;
    TTerminals terminals;
    int status;
    std::string refusal;
  };
  const std::string out =
      "kinoquad-export: an animation is not written to a terminal (-o -): redirect standard output";
  const std::string in =
      "kinoquad-export: a sheet is not read from a terminal (-): redirect standard input";
  const TCase cases[] = {
      {{"--format=gif", "-o", "-", sheet}, {.Output = true}, ExitUsage, out},
      {{"--format=webp", "-o", "-", "-"}, {.Input = true, .Output = true}, ExitUsage, out},
      {{"-o", out_.Path(), "-"}, {.Input = true}, ExitUsage, in},
      {{"-o", out_.Path(), sheet, "-"}, {.Input = true}, ExitUsage, in},
      // A terminal elsewhere is no matter.
      {{"-o", out_.Path(), sheet}, {.Input = true, .Output = true}, ExitWritten, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string err;
    const auto prepared = PrepareExport(
        c.args, [](std::string_view) { return true; },
        [&](std::string_view text) {
          err += text;
          return true;
        },
        c.terminals);
    if (c.status == ExitUsage) {
      ASSERT_TRUE(std::holds_alternative<int>(prepared));
      EXPECT_EQ(std::get<int>(prepared), ExitUsage);
      EXPECT_EQ(Lines(err), (Args{c.refusal, usage}));
    } else {
      EXPECT_TRUE(std::holds_alternative<TExportRun>(prepared)) << err;
    }
  }
}

TEST_F(ExportCommandTest, HelpAndVersionGoToStandardOutput) {
  const TRun help = Export({"--help"});
  EXPECT_EQ(help.status, ExitWritten);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"Usage: kinoquad-export",
                           "-o, --output=FOLDER",
                           "-j, --jobs=N",
                           "--format=FORMAT",
                           "--speed=SPEED",
                           "--slow",
                           "--delay=MS",
                           "--bounce",
                           "--loop=N",
                           "--quality=Q",
                           "--frames=LIST",
                           "--scale=N",
                           "--subfolders",
                           "--strict",
                           "--help",
                           "--version",
                           "sheet-N",
                           "standard output",
                           "standard input",
                           "rows below the frames are not checked"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  const TRun version = Export({"--version", Sheet("small.jpg")});
  EXPECT_EQ(version.status, ExitWritten);
  // GNU's form: the program, its package and version, the copyright, the licence, no warranty.
  const auto lines = Lines(version.out);
  ASSERT_EQ(lines.size(), 5u) << version.out;
  EXPECT_EQ(lines[0], "kinoquad-export (Kinoquad) " KINOQ_TEST_VERSION);
  EXPECT_TRUE(lines[1].starts_with("Copyright (C) 2")) << lines[1];
  EXPECT_EQ(lines[2],
            "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.");
  EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
  EXPECT_TRUE(fs::is_empty(out_.Path()));
}

// Without -j, as many sheets at once as there are processors the process may run on: a batch
// system or taskset gives it fewer than the machine has.
TEST(PrepareExportTest, DefaultJobsAreTheProcessorsTheProcessMayRunOn) {
  cpu_set_t mask;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  std::vector<int> processors;
  for (int p = 0; p < CPU_SETSIZE; ++p) {
    if (CPU_ISSET(p, &mask)) processors.push_back(p);
  }
  const TTextSink ignore = [](std::string_view) { return true; };
  for (std::size_t count = 1; count <= std::min<std::size_t>(processors.size(), 3); ++count) {
    const auto jobs = InChild(
        [&] {
          cpu_set_t fewer;
          CPU_ZERO(&fewer);
          for (std::size_t p = 0; p < count; ++p) CPU_SET(processors[p], &fewer);
          return ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
        },
        [&] {
          const auto run = PrepareExport({"a.jpg", "b.jpg"}, ignore, ignore);
          return std::to_string(ProcessorCount()) + " " +
                 std::to_string(std::get<TExportRun>(run).Workers);
        });
    ASSERT_TRUE(jobs);
    EXPECT_EQ(*jobs, std::to_string(count) + " " + std::to_string(count));
  }
}

// A report that cannot be written (standard error closed): no new sheet starts, and the run
// says so in its status.
TEST_F(ExportCommandTest, AFailedReportStopsTheRunWithStatusOne) {
  Args args = {"-j", "1", "-o", out_.Path(), Sheet("bad.jpg")};
  for (int i = 0; i < 8; ++i) {
    args.push_back(out_ / ("s" + std::to_string(i) + ".jpg"));
    fs::copy_file(Sheet("small.jpg"), args.back());
  }
  int reports = 0;
  const int status = RunExportCommand(
      args, [](std::string_view) { return true; },
      [&](std::string_view) {
        ++reports;
        return false;
      },
      false);
  EXPECT_EQ(status, ExitFailed);
  EXPECT_EQ(reports, 1);
  // The one worker may have gone on to a sheet or two before the report failed; each it began
  // is written whole, and the batch stops there.
  int written = 0;
  for (int i = 0; i < 8; ++i) {
    const std::string folder = out_ / ("s" + std::to_string(i));
    if (!fs::exists(folder)) continue;
    ++written;
    EXPECT_EQ(FilesIn(folder), AllFrameNames());
  }
  EXPECT_LT(written, 8);
}

// The progress line redraws itself with control codes: only on a terminal that is not dumb
// (DrawsProgress), and only for several sheets; never where they would be seen as text.
TEST_F(ExportCommandTest, ProgressLineOnlyOnATerminalThatIsNotDumbWithSeveralSheets) {
  const Args several = {Sheet("small.jpg"), Sheet("bad.jpg"), Sheet("gray.jpeg")};
  const Args good = {Sheet("small.jpg"), Sheet("gray.jpeg")};
  const struct {
    bool terminal;
    const char* term;  // nullptr: unset
    Args sheets;
    bool drawn;
  } cases[] = {
      {true, "xterm-256color", several, true},
      {true, nullptr, several, true},
      {true, "", several, true},
      {true, "dumb", several, false},
      {false, "xterm", several, false},
      {false, "dumb", several, false},
      {true, "xterm", {Sheet("small.jpg")}, false},
      {false, "xterm", good, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal << " " << (c.term ? c.term : "unset") << " "
                                    << c.sheets.size() << " sheets");
    const bool bad = c.sheets.size() == several.size();
    TTestFolder out;
    Args args = {"-o", out.Path()};
    args.insert(args.end(), c.sheets.begin(), c.sheets.end());
    const TRun run = Export(args, DrawsProgress(c.terminal, c.term));
    EXPECT_EQ(run.status, bad ? ExitFailed : ExitWritten);
    if (!c.drawn) {
      EXPECT_EQ(run.err.find_first_of("\r\x1b"), std::string::npos) << run.err;
      EXPECT_EQ(Lines(run.err).size(), bad ? 1u : 0u) << run.err;
      continue;
    }
    EXPECT_EQ(run.err.rfind("\rexporting: 0/3 sheets", 0), 0u) << run.err;
    // The failure stands on a line of its own, and no progress is left standing at the end.
    EXPECT_NE(run.err.find("\r\x1b[Kkinoquad-export: " + Sheet("bad.jpg") + ": JPEG"),
              std::string::npos);
    const std::string lastLine = run.err.substr(run.err.rfind('\n') + 1);
    EXPECT_TRUE(lastLine.empty() || lastLine.ends_with("\r\x1b[K")) << lastLine;
  }
}

// An option that does not apply to the format is refused, not ignored: one line for each such
// option, named once, with the formats it applies to; abbreviations name the option in full.
TEST(ParseArgumentsTest, OptionsThatDoNotApplyToTheFormatAreRefused) {
  const std::string speed = "--speed does not apply to --format=";
  const std::pair<Args, Args> cases[] = {
      {{"--speed=low", "a"}, {speed + "bmp (only to gif, webp, mp4, apng)"}},
      {{"--format=png", "--spe=low", "a"}, {speed + "png (only to gif, webp, mp4, apng)"}},
      {{"--slow", "a"}, {"--slow does not apply to --format=bmp (only to gif, webp, mp4, apng)"}},
      {{"--loop=2", "--format=PNG", "a"},
       {"--loop does not apply to --format=png (only to gif, webp, mp4, apng)"}},
      {{"--quality=50", "a"}, {"--quality does not apply to --format=bmp (only to webp)"}},
      {{"--quality=50", "--format=gif", "a"},
       {"--quality does not apply to --format=gif (only to webp)"}},
      {{"--delay=100", "a"},
       {"--delay does not apply to --format=bmp (only to gif, webp, mp4, apng)"}},
      {{"--bounce", "--format=png", "a"},
       {"--bounce does not apply to --format=png (only to gif, webp, mp4, apng)"}},
      {{"--scale=2", "a"},
       {"--scale does not apply to --format=bmp (only to png, gif, webp, mp4, apng)"}},
      {{"--slow", "--quality=5", "--slow", "--format=png", "a"},
       {"--slow does not apply to --format=png (only to gif, webp, mp4, apng)",
        "--quality does not apply to --format=png (only to webp)"}},
  };
  for (const auto& [args, lines] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    try {
      ParseArguments(args);
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& e) {
      EXPECT_EQ(Lines(e.what()), lines);
    }
  }
  // Each option for some formats applies to at least one, and the end of --help names it.
  for (const TOption& option : ExportOptions()) {
    if (!option.AppliesTo) continue;
    bool applies = false;
    for (const TFormatInfo& format : ExportFormats()) applies = applies || option.AppliesTo(format);
    EXPECT_TRUE(applies) << option.Name;
    const std::string help = HelpText();
    const std::string end = help.substr(help.find("\n\n", help.find("--version")));
    EXPECT_NE(end.find("--" + std::string(option.Name)), std::string::npos) << option.Name;
  }
}

// With --subfolders every sheet has its sub-folder, one as well as several, so that a script's
// pattern that happens to match one file writes where it would for more.
TEST_F(ExportCommandTest, SubfoldersPutEverySheetIntoItsOwnFolder) {
  const std::pair<Args, Args> cases[] = {
      {{Sheet("small.jpg")}, {"small"}},
      {{"-"}, {"sheet-1"}},
      {{Sheet("small.jpg"), Sheet("gray.jpeg")}, {"small", "gray"}},
  };
  for (const auto& [sheets, folders] : cases) {
    SCOPED_TRACE(testing::PrintToString(sheets));
    const auto jobs = PlanSheets(sheets, "out", true);
    ASSERT_EQ(jobs.size(), sheets.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].Sheet, sheets[i]);
      EXPECT_EQ(jobs[i].Folder, "out/" + folders[i]);
    }
  }
  const TRun run = Export({"--subfolders", "-o", out_ / "o", Sheet("small.jpg")});
  EXPECT_EQ(run.status, ExitWritten);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FilesIn(out_ / "o"), Args{"small"});
  ExpectSameFrames(out_ / "o/small", Sheet("small.jpg"));
  const TRun two =
      Export({"--subfolders", "-o", out_ / "t", Sheet("small.jpg"), Sheet("gray.jpeg")});
  EXPECT_EQ(two.status, ExitWritten);
  EXPECT_EQ(FilesIn(out_ / "t"), (Args{"gray", "small"}));
}

// A list of --files-from adds its names after the command line's, each sheet into its
// sub-folder also when there is one: one a line (the last one's end may be missing) or, with
// --null, each ended by a NUL byte, so that a name may hold a line break.
TEST_F(ExportCommandTest, AListAddsItsSheetsEachIntoItsSubFolder) {
  const std::string lined = out_ / "in/a\nb.jpg";  // a name with a line break
  fs::create_directories(out_ / "in");
  fs::copy_file(Sheet("gray.jpeg"), lined);
  const struct {
    const char* name;
    std::string list;
    Args args;  // besides the list
    Args folders;
  } cases[] = {
      {"one name", Sheet("small.jpg") + "\n", {}, {"small"}},
      {"no last line break",
       Sheet("small.jpg") + "\n" + Sheet("large.jpg"),
       {},
       {"large", "small"}},
      {"with the command line's",
       Sheet("large.jpg") + "\n",
       {Sheet("small.jpg")},
       {"large", "small"}},
      {"ended by NUL", lined + '\0' + Sheet("small.jpg") + '\0', {"--null"}, {"a\nb", "small"}},
      {"empty", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = out_ / "list", folder = out_ / "o";
    WriteFileBytes(list, TBytes(c.list.begin(), c.list.end()));
    Args args = {"--files-from", list, "-o", folder};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = Export(args);
    EXPECT_EQ(run.status, ExitWritten);
    EXPECT_EQ(run.err, "");
    if (c.folders.empty()) {
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    EXPECT_EQ(FilesIn(folder), c.folders);
    ExpectSameFrames(folder + "/small", Sheet("small.jpg"));
    fs::remove_all(folder);
  }
}

// A list that cannot be read, or holds a name that is none, stops the run before anything is
// written (exit 2, as a command line that cannot be run), telling where in the list; two names
// of one sheet are refused as on the command line.
TEST_F(ExportCommandTest, AListThatCannotBeReadIsRefusedBeforeAnythingIsWritten) {
  const std::string list = out_ / "list", folder = out_ / "o";
  const std::string small = Sheet("small.jpg");
  const struct {
    const char* name;
    std::string list;  // the list's bytes; "": the list is the name given
    std::string given;
    std::string message;
    bool null = false;
  } cases[] = {
      {"missing", "", out_ / "none",
       "cannot open the list " + (out_ / "none") + ": " + SystemText(ENOENT)},
      {"a folder", "", out_.Path(),
       "cannot read the list " + out_.Path() + ": " + SystemText(EISDIR)},
      {"empty line", small + "\n\n" + Sheet("gray.jpeg"), list,
       list + ": name 2 of the list is empty"},
      {"empty last line", small + "\n\n", list, list + ": name 2 of the list is empty"},
      {"two NULs", small + '\0' + '\0', list, list + ": name 2 of the list is empty", true},
      {"NUL without --null", small + '\0' + small + "\n", list,
       list + ": name 1 of the list holds a NUL byte (names ended by NUL bytes need --null)"},
      {"one folder twice", small + "\n" + small + "\n", list,
       small + " and " + small + " would both be written into the folder " + folder + "/small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.list.empty()) WriteFileBytes(list, TBytes(c.list.begin(), c.list.end()));
    Args args = {"-o", folder, "--files-from=" + c.given, Sheet("gray.jpeg")};
    if (c.null) args.push_back("--null");
    const TRun run = Export(args);
    EXPECT_EQ(run.status, ExitUsage);
    EXPECT_EQ(Lines(run.err), (Args{"kinoquad-export: " + c.message,
                                    "Try 'kinoquad-export --help' for more information."}));
    EXPECT_FALSE(fs::exists(folder));
  }
}

// What a run tells on standard error: by default failures and warnings; with -q failures only,
// never the progress line; with -v also a line for each sheet written, naming where its files
// went, and the count at the end. A report that cannot be written still fails the run.
TEST_F(ExportCommandTest, QuietAndVerboseTellLessAndMore) {
  const std::string tiny = WriteSheetJpeg(out_, {.Name = "tiny", .Width = 64, .Height = 64});
  const std::string o = out_ / "o";
  const std::string failed = "kinoquad-export: " + Sheet("bad.jpg") +
                             ": JPEG error #53 (Not a JPEG file: starts with 0x6e 0x6f)";
  const std::string warned = "kinoquad-export: " + tiny +
                             ": warning: the frames reach past the picture's edge (64 × 64; "
                             "they need 632 × 474)";
  const Args batch = {"-o", o, tiny, Sheet("bad.jpg"), Sheet("small.jpg")};
  const auto with = [&](const Args& options, const Args& sheets) {
    Args args = options;
    args.insert(args.end(), sheets.begin(), sheets.end());
    return args;
  };
  const struct {
    Args args;
    int status;
    Args lines;
    bool progress = false;  // the progress line drawn (on a terminal, several sheets)
  } cases[] = {
      {batch, ExitFailed, {warned, failed}, true},
      {with({"-q"}, batch), ExitFailed, {failed}},
      {with({"--quiet", "--strict"}, batch),
       ExitFailed,
       {"kinoquad-export: " + tiny +
            ": the frames reach past the picture's edge (64 × 64; "
            "they need 632 × 474)",
        failed}},
      {with({"-v"}, batch),
       ExitFailed,
       {warned, "kinoquad-export: " + tiny + ": written into " + o + "/tiny", failed,
        "kinoquad-export: " + Sheet("small.jpg") + ": written into " + o + "/small",
        "kinoquad-export: 2 sheets written, 1 failed"},
       true},
      {{"--verbose", Sheet("small.jpg")},
       ExitWritten,
       {"kinoquad-export: " + Sheet("small.jpg") + ": written into .",
        "kinoquad-export: 1 sheets written, 0 failed"}},
      {{"-v", "--format=gif", "-o", "-", Sheet("small.jpg")},
       ExitWritten,
       {"kinoquad-export: " + Sheet("small.jpg") + ": written to standard output",
        "kinoquad-export: 1 sheets written, 0 failed"}},
      {{"-v", "-o", "ball.webp", Sheet("small.jpg")},
       ExitWritten,
       {"kinoquad-export: " + Sheet("small.jpg") + ": written to ball.webp",
        "kinoquad-export: 1 sheets written, 0 failed"}},
      {{"-v", "-o", o + "/b.gif", Sheet("small.jpg")},
       ExitWritten,
       {"kinoquad-export: " + Sheet("small.jpg") + ": written to " + o + "/b.gif",
        "kinoquad-export: 1 sheets written, 0 failed"}},
  };
  const TInFolder inOutput(out_.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TRun run = Export(c.args, true);  // on a terminal: the progress line but for -q
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.find('\r') != std::string::npos, c.progress);
    std::string text = run.err;
    for (std::size_t at; (at = text.find("\r")) != std::string::npos;) {
      text.erase(at, text.find("\x1b[K", at) + 3 - at);
    }
    EXPECT_EQ(Lines(text), c.lines);
  }
}

// A sheet too small for its layout's frames is written as the windows write it, with one warning
// line that names it and its size; --strict fails it instead and writes nothing.
TEST_F(ExportCommandTest, ASheetTooSmallForItsFramesIsWarnedOfOrRefused) {
  struct TCase {
    TSheetRecipe recipe;
    std::string size, need;
  };
  const TCase cases[] = {
      {{.Name = "short", .Width = 1280, .Height = 720}, "1280 × 720", "1264 × 980"},
      {{.Name = "narrow", .Width = 600, .Height = 500}, "600 × 500", "632 × 474"},
      {{.Name = "tiny", .Width = 64, .Height = 64}, "64 × 64", "632 × 474"},
      {{.Name = "low", .Width = 700, .Height = 473}, "700 × 473", "632 × 474"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.recipe.Name);
    const std::string sheet = WriteSheetJpeg(out_, c.recipe);
    const std::string folder = out_ / c.recipe.Name;
    const std::string warning = "kinoquad-export: " + sheet +
                                ": warning: the frames reach past the picture's edge (" + c.size +
                                "; they need " + c.need + ")";
    const TRun run = Export({"-o", folder, sheet});
    EXPECT_EQ(run.status, ExitWritten);
    EXPECT_EQ(Lines(run.err), Args{warning});
    ExpectSameFrames(folder, sheet);

    const std::string strictFolder = folder + "-strict";
    const TRun strict = Export({"--strict", "-o", strictFolder, sheet});
    EXPECT_EQ(strict.status, ExitFailed);
    EXPECT_EQ(Lines(strict.err),
              Args{"kinoquad-export: " + sheet + ": the frames reach past the picture's edge (" +
                   c.size + "; they need " + c.need + ")"});
    EXPECT_FALSE(fs::exists(strictFolder));
  }
  // Sheets whose frames fit exactly pass --strict without a word.
  for (const TSheetRecipe& recipe : {TSheetRecipe{.Name = "fits", .Width = 632, .Height = 474},
                                     TSheetRecipe{.Name = "fitl", .Width = 1280, .Height = 980}}) {
    const std::string sheet = WriteSheetJpeg(out_, recipe);
    const TRun run = Export({"--strict", "-o", out_ / recipe.Name, sheet});
    EXPECT_EQ(run.status, ExitWritten) << recipe.Name;
    EXPECT_EQ(run.err, "") << recipe.Name;
  }
}

// A name that would retitle and clear the terminal and forge a report line, in every message
// that carries a name, a folder or an option's value: quoted as GNU tools quote it, its control
// codes and line breaks escaped, so that each message stays one line of text. Run from the
// folder that holds the sheets.
TEST_F(ExportCommandTest, NamesInMessagesNeitherControlTheTerminalNorForgeLines) {
  const std::string forged =
      "\x1b]0;PWNED\a\x1b[2J\nkinoquad-export: fake.jpg: everything fine\n.jpg";
  // forged between two plain texts, as the messages give it.
  const auto quoted = [](const std::string& before, const std::string& after) {
    return "'" + before +
           R"('$'\033'']0;PWNED'$'\a\033''[2J'$'\n''kinoquad-export: fake.jpg: everything fine'$'\n''.jpg)" +
           after + "'";
  };
  const std::string usage = "Try 'kinoquad-export --help' for more information.";
  const TInFolder inSheets(out_.Path());
  fs::copy_file(Sheet("small.jpg"), "sheet.jpg");
  WriteFileBytes(forged, ReadFileBytes(Sheet("bad.jpg")));
  fs::create_directories("frames" + forged + "/Kinoq01.bmp");  // a folder where a frame goes
  struct TCase {
    Args args;
    int status;
    Args lines;
  };
  const TCase cases[] = {
      {{"gone/" + forged},
       ExitFailed,
       {"kinoquad-export: " + quoted("gone/", "") +
        ": cannot open the file: " + SystemText(ENOENT)}},
      {{forged},
       ExitFailed,
       {"kinoquad-export: " + quoted("", "") + ": JPEG error #" + std::to_string(JERR_NO_SOI) +
        " (Not a JPEG file: starts with 0x6e 0x6f)"}},
      {{"-o", forged, "sheet.jpg"},
       ExitUsage,
       {"kinoquad-export: " + quoted("", "") + ": not a folder (the output folder must be one)",
        usage}},
      {{"-o", forged + "/sub", "sheet.jpg"},
       ExitFailed,
       {"kinoquad-export: sheet.jpg: cannot create folder " + quoted("", "/sub") + ": " +
        SystemText(ENOTDIR)}},
      {{"-o", "frames" + forged, "sheet.jpg"},
       ExitFailed,
       {"kinoquad-export: sheet.jpg: cannot create file " + quoted("frames", "/Kinoq01.bmp") +
        ": " + SystemText(EISDIR)}},
      {{"-o", "o", forged, "sheet.jpg", forged},
       ExitUsage,
       {"kinoquad-export: " + quoted("", "") + " and " + quoted("", "") +
            R"( would both be written into the folder 'o/'$'\033'']0;PWNED'$'\a\033''[2J'$'\n''kinoquad-export: fake.jpg: everything fine'$'\n')",
        usage}},
      {{"--format=" + forged, "sheet.jpg"},
       ExitUsage,
       {"kinoquad-export: unknown format: " + quoted("", "") +
            " (bmp, png, gif, webp, mp4 or apng)",
        usage}},
      {{"--" + forged, "sheet.jpg"},
       ExitUsage,
       {"kinoquad-export: unrecognized option " + quoted("--", ""), usage}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TRun run = Export(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Lines(run.err), c.lines);
    EXPECT_FALSE(std::any_of(run.err.begin(), run.err.end(), [](char byte) {
      return (static_cast<unsigned char>(byte) < 0x20 && byte != '\n') || byte == 0x7f;
    }));
  }
}

// Every refusal says why, and names its subject once.
TEST_F(ExportCommandTest, EveryRefusalGivesItsReason) {
  WriteFileBytes(out_ / "file", {1});
  fs::create_directory(out_ / "dir");
  const std::string sheet = Sheet("small.jpg");
  const std::string usage = "Try 'kinoquad-export --help' for more information.";
  struct TCase {
    Args args;
    int status;
    Args lines;
  };
  const TCase cases[] = {
      {{"/dev/null"},
       ExitFailed,
       {"kinoquad-export: /dev/null: cannot open the file (not a regular file)"}},
      {{out_ / "dir"},
       ExitFailed,
       {"kinoquad-export: " + out_ / "dir" + ": cannot open the file: " + SystemText(EISDIR)}},
      {{out_ / "none.jpg"},
       ExitFailed,
       {"kinoquad-export: " + out_ / "none.jpg" + ": cannot open the file: " + SystemText(ENOENT)}},
      {{"-o", "/dev/null", sheet},
       ExitUsage,
       {"kinoquad-export: /dev/null: not a folder (the output folder must be one)", usage}},
      {{"-o", out_ / "file", sheet, Sheet("gray.jpeg")},
       ExitUsage,
       {"kinoquad-export: " + out_ / "file" + ": not a folder (the output folder must be one)",
        usage}},
      {{"-o", out_ / "file/sub", sheet},
       ExitFailed,
       {"kinoquad-export: " + sheet + ": cannot create folder " + out_ / "file/sub" + ": " +
        SystemText(ENOTDIR)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TRun run = Export(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Lines(run.err), c.lines);
  }
  EXPECT_EQ(FilesIn(out_.Path()), (Args{"dir", "file"}));
}

}  // namespace
