// kinoquad-export's command line: options, where each sheet goes, failures, exit statuses and
// what is printed.
#include <gtest/gtest.h>
#include <jerror.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSheets.h"
#include "cli/ExportCommand.h"
#include "cli/ExportSheet.h"
#include "picture/FrameFile.h"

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
      args, [&](std::string_view text) { run.out += text; },
      [&](std::string_view text) { run.err += text; }, terminal);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
  for (int n = 1; n <= 16; ++n) names.push_back(FrameFileName(n));
  return names;
}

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

  // The files that a single-sheet export writes for the sheet.
  std::vector<std::vector<std::uint8_t>> SingleExport(const std::string& sheet) {
    TTestFolder folder;
    ExportSheet(sheet, folder.Path());
    std::vector<std::vector<std::uint8_t>> files;
    for (int n = 1; n <= 16; ++n) files.push_back(ReadFileBytes(FramePath(folder.Path(), n)));
    return files;
  }
  void ExpectSameFrames(const std::string& folder, const std::string& sheet) {
    ASSERT_EQ(FilesIn(folder), AllFrameNames());
    const auto expected = SingleExport(sheet);
    for (int n = 1; n <= 16; ++n) {
      EXPECT_TRUE(ReadFileBytes(FramePath(folder, n)) == expected[n - 1]) << folder << " " << n;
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
      {{"a.jpg", "-o", "x", "b.jpg", "-o", "y"}, "y", 0, {"a.jpg", "b.jpg"}},
      {{"-o", "-dash", "a.jpg"}, "-dash", 0, {"a.jpg"}},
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
  }
  EXPECT_TRUE(ParseArguments({"a.jpg", "--help", "-x"}).Help);
  EXPECT_TRUE(ParseArguments({"--version"}).Version);
}

TEST(ParseArgumentsTest, RefusesWhatCannotBeRun) {
  const Args cases[] = {
      {},
      {"-o", "out"},
      {"a.jpg", "-o"},
      {"-j", "0", "a.jpg"},
      {"-j", "x", "a.jpg"},
      {"-j-1", "a"},
      {"a.jpg", "-j"},
      {"-x", "a.jpg"},
      {"--jobs=2", "a.jpg"},
      {"--output", "o", "a"},
  };
  for (const Args& args : cases) {
    EXPECT_THROW(ParseArguments(args), EUsageError) << testing::PrintToString(args);
  }
}

TEST(PlanSheetsTest, OneSheetGoesIntoTheOutputFolderItself) {
  const auto jobs = PlanSheets({"in/a.jpg"}, "out");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Folder, "out");
  EXPECT_FALSE(jobs[0].MakeFolder);
}

TEST(PlanSheetsTest, SeveralSheetsGoIntoSubFoldersNamedAfterTheirFiles) {
  struct TCase {
    std::string output;
    Args folders;
  };
  const Args sheets = {"in/a.jpg", "B.JPG", "c.tar.jpeg", "noext", "/abs/d.jpg"};
  const TCase cases[] = {
      {"out", {"out/a", "out/B", "out/c.tar", "out/noext", "out/d"}},
      {"out/", {"out/a", "out/B", "out/c.tar", "out/noext", "out/d"}},
      {"", {"a", "B", "c.tar", "noext", "d"}},
  };
  for (const TCase& c : cases) {
    const auto jobs = PlanSheets(sheets, c.output);
    ASSERT_EQ(jobs.size(), sheets.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].Sheet, sheets[i]);
      EXPECT_EQ(jobs[i].Folder, c.folders[i]);
      EXPECT_TRUE(jobs[i].MakeFolder);
    }
  }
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
      const std::string text = e.what();
      EXPECT_NE(text.find(sheets.front()), std::string::npos) << text;
      EXPECT_NE(text.find(sheets.back()), std::string::npos) << text;
      EXPECT_NE(text.find("out/a "), std::string::npos) << text;
    }
  }
}

TEST_F(ExportCommandTest, OneSheetWritesItsFramesIntoTheOutputFolder) {
  const TRun run = Export({"-o", out_.Path(), Sheet("large.jpg")});
  EXPECT_EQ(run.status, kExitWritten);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ExpectSameFrames(out_.Path(), Sheet("large.jpg"));
}

TEST_F(ExportCommandTest, SeveralSheetsWriteIntoTheirOwnSubFolders) {
  fs::create_directory(out_ / "small");  // an existing one is used as it is
  WriteFileBytes(out_ / "small/Kinoq03.bmp", std::vector<std::uint8_t>(300000, 7));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const TRun run = Export({"-j", jobs, Sheet("large.jpg"), Sheet("small.jpg"), Sheet("gray.jpeg"),
                             "-o", out_.Path()});
    EXPECT_EQ(run.status, kExitWritten);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn(out_.Path()), (Args{"gray", "large", "small"}));
    ExpectSameFrames(out_ / "large", Sheet("large.jpg"));
    ExpectSameFrames(out_ / "small", Sheet("small.jpg"));
    ExpectSameFrames(out_ / "gray", Sheet("gray.jpeg"));
  }
}

// Failing sheets are reported in the order of the arguments, each under its name and with the
// message box's full stop, however the parallel runs finish; the others are written, and a
// sheet that fails leaves no folder.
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
    expected.push_back(missing + ": ﾌｧｲﾙ " + missing + " は開けません.");
    expected.push_back(bad + ": JPEG ｴﾗｰ #" + std::to_string(JERR_NO_SOI) + ".");
  }
  const TRun run = Export(args);
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Lines(run.err), expected);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(FilesIn(out_ / ("good" + std::to_string(i))), AllFrameNames());
    EXPECT_FALSE(fs::exists(out_ / ("bad" + std::to_string(i))));
    EXPECT_FALSE(fs::exists(out_ / ("missing" + std::to_string(i))));
  }
}

TEST_F(ExportCommandTest, FolderFailuresNameThePath) {
  // One sheet: the output folder is not made, as in the windowed export.
  const std::string missing = out_ / "nofolder";
  TRun run = Export({"-o", missing, Sheet("small.jpg")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, Sheet("small.jpg") + ": ﾌｧｲﾙ " + missing + "/Kinoq01.bmp を作成できません.\n");
  EXPECT_FALSE(fs::exists(missing));

  // Several: a file stands where a sheet's folder would go.
  WriteFileBytes(out_ / "small", {1});
  run = Export({"-o", out_.Path(), Sheet("small.jpg"), Sheet("gray.jpeg")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, Sheet("small.jpg") + ": フォルダ " + out_ / "small" + " を作成できません.\n");
  EXPECT_EQ(FilesIn(out_ / "gray"), AllFrameNames());
}

TEST_F(ExportCommandTest, ClashingSheetsStopTheRunBeforeAnythingIsWritten) {
  fs::create_directory(out_ / "other");
  fs::copy_file(Sheet("small.jpg"), out_ / "other/large.jpg");
  const TRun run =
      Export({"-o", out_.Path(), Sheet("gray.jpeg"), Sheet("large.jpg"), out_ / "other/large.jpg"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(Lines(run.err),
            (Args{"kinoquad-export: " + Sheet("large.jpg") + " と " + out_ / "other/large.jpg" +
                      " は同じフォルダ " + out_ / "large" + " に書き出すことになります.",
                  "kinoquad-export: 使い方は kinoquad-export --help で表示されます."}));
  EXPECT_EQ(FilesIn(out_.Path()), Args{"other"});

  // The same sheet twice clashes with itself.
  EXPECT_EQ(Export({"-o", out_.Path(), Sheet("gray.jpeg"), Sheet("gray.jpeg")}).status, kExitUsage);
  EXPECT_EQ(FilesIn(out_.Path()), Args{"other"});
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
    // The current folder while it lives.
    struct TInFolder {
      fs::path previous = fs::current_path();
      explicit TInFolder(const std::string& folder) { fs::current_path(folder); }
      ~TInFolder() { fs::current_path(previous); }
    } inOutput(out_.Path());
    for (const Args& args : {Args{}, Args{"-j", "none", sheet}, Args{"-q", sheet},
                             Args{"-o", out_.Path(), "-j", "0", sheet}, Args{sheet, "-o"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const TRun run = Export(args);
      EXPECT_EQ(run.status, kExitUsage);
      EXPECT_EQ(run.out, "");
      const auto lines = Lines(run.err);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].rfind("kinoquad-export: ", 0), 0u);
      EXPECT_EQ(lines[0].back(), '.');
      EXPECT_EQ(ListFolder(out_.Path()), before);
    }
  }
  EXPECT_EQ(ListFolder(fs::path(Sheet("small.jpg")).parent_path()), sheetsBefore);
}

TEST_F(ExportCommandTest, HelpAndVersionGoToStandardOutput) {
  const TRun help = Export({"--help"});
  EXPECT_EQ(help.status, kExitWritten);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"使い方: kinoquad-export", "-o FOLDER", "-j N", "--help", "--version"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const TRun version = Export({"--version", Sheet("small.jpg")});
  EXPECT_EQ(version.status, kExitWritten);
  EXPECT_EQ(version.out, "kinoquad-export " KINOQ_TEST_VERSION "\n");
  EXPECT_TRUE(fs::is_empty(out_.Path()));
}

TEST_F(ExportCommandTest, ProgressLineOnlyOnATerminalWithSeveralSheets) {
  const TRun several =
      Export({"-o", out_.Path(), Sheet("small.jpg"), Sheet("bad.jpg"), Sheet("gray.jpeg")}, true);
  EXPECT_EQ(several.status, kExitFailed);
  EXPECT_EQ(several.err.rfind("\r書き出し中 0/3 枚", 0), 0u) << several.err;
  // The failure stands on a line of its own, and no progress is left standing at the end.
  EXPECT_NE(several.err.find("\r\x1b[K" + Sheet("bad.jpg") + ": JPEG"), std::string::npos);
  const std::string lastLine = several.err.substr(several.err.rfind('\n') + 1);
  EXPECT_TRUE(lastLine.empty() || lastLine.ends_with("\r\x1b[K")) << lastLine;

  EXPECT_EQ(Export({"-o", out_.Path(), Sheet("small.jpg")}, true).err, "");
  fs::create_directory(out_ / "x");
  EXPECT_EQ(Export({"-o", out_ / "x", Sheet("small.jpg"), Sheet("gray.jpeg")}, false).err, "");
}

}  // namespace
