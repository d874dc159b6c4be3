// Replacing frame files on a real file system where a plain rename over the name would go
// wrong: symbolic links, other owners, names that are not files.
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FrameFiles.h"
#include "Program.h"
#include "TestFolder.h"
#include "export/FrameExport.h"
#include "files/SafeFile.h"
#include "messages/Messages.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kSelf = static_cast<uid_t>(-1);  // whoever runs the test
constexpr uid_t kNobody = 65534;

// Kinoq02.bmp in out/ is a link; the export must replace what it points at and keep the link,
// where the kernel's protected_symlinks rule would follow it: in a folder anyone may write whose
// sticky bit is set (as /tmp), only a link of the exporting user or of the folder's owner, and
// never to create a file. Otherwise the export stops there, with nothing behind the link changed.
struct TLinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // in out/: name, link text
  std::string reached;  // the file the chain ends at, from the root folder
  mode_t mode;          // the mode reached had before (0: it did not exist)
  mode_t outMode = 0755;
  uid_t linkOwner = kSelf;
  uid_t outOwner = kSelf;
  bool followed = true;
};

TEST(SafeReplace, SymbolicLinksAreFollowedAndTheirTargetReplaced) {
  const std::vector<TLinkCase> cases = {
      {"same folder", {{"Kinoq02.bmp", "real.bmp"}}, "out/real.bmp", 0640},
      {"other folder", {{"Kinoq02.bmp", "../store/k2.bmp"}}, "store/k2.bmp", 0600},
      {"absolute", {{"Kinoq02.bmp", "@/store/k2.bmp"}}, "store/k2.bmp", 0644},
      {"chain", {{"Kinoq02.bmp", "hop.lnk"}, {"hop.lnk", "../store/k2.bmp"}}, "store/k2.bmp", 0604},
      {"to nothing yet", {{"Kinoq02.bmp", "../store/new.bmp"}}, "store/new.bmp", 0},
      // A shared folder: the user's own link, and the folder owner's.
      {"shared, own", {{"Kinoq02.bmp", "../store/k2.bmp"}}, "store/k2.bmp", 0600, 01777},
      {"shared, its owner's",
       {{"Kinoq02.bmp", "../store/k2.bmp"}},
       "store/k2.bmp",
       0600,
       01777,
       kNobody,
       kNobody},
      // Another user's link where only the sticky bit or only the right of all to write is set.
      {"sticky, group", {{"Kinoq02.bmp", "../store/k2.bmp"}}, "store/k2.bmp", 0600, 01775, kNobody},
      {"open, not sticky",
       {{"Kinoq02.bmp", "../store/k2.bmp"}},
       "store/k2.bmp",
       0600,
       0777,
       kNobody},
      // Planted by another user in a shared folder: never followed.
      {"shared, another's",
       {{"Kinoq02.bmp", "../store/k2.bmp"}},
       "store/k2.bmp",
       0600,
       01777,
       kNobody,
       kSelf,
       false},
      {"shared, another's chain",
       {{"Kinoq02.bmp", "hop.lnk"}, {"hop.lnk", "@/store/k2.bmp"}},
       "store/k2.bmp",
       0644,
       01777,
       kNobody,
       kSelf,
       false},
      {"shared, another's to nothing",
       {{"Kinoq02.bmp", "../store/new.bmp"}},
       "store/new.bmp",
       0,
       01777,
       kNobody,
       kSelf,
       false},
      // Nor any link to nothing there, whoever owns it.
      {"shared, own to nothing",
       {{"Kinoq02.bmp", "../store/new.bmp"}},
       "store/new.bmp",
       0,
       01777,
       kSelf,
       kSelf,
       false},
  };
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.linkOwner != kSelf || c.outOwner != kSelf) && ::geteuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root can give a link to another user\n";
      continue;
    }
    TTestFolder root;
    const std::string out = root / "out", store = root / "store";
    fs::create_directory(out);
    fs::create_directory(store);
    ASSERT_EQ(::chmod(out.c_str(), c.outMode), 0);
    ASSERT_EQ(::chown(out.c_str(), c.outOwner, c.outOwner), 0);
    for (const auto& [name, text] : c.links) {
      const std::string target = text[0] == '@' ? root.Path() + text.substr(1) : text;
      fs::create_symlink(target, out + "/" + name);
      ASSERT_EQ(::lchown((out + "/" + name).c_str(), c.linkOwner, c.linkOwner), 0);
    }
    const std::string reached = root / c.reached;
    if (c.mode != 0) {
      WriteFileBytes(reached, TBytes(300'000, 0x5A));
      ASSERT_EQ(::chmod(reached.c_str(), c.mode), 0);
    }
    const TListing storeBefore = ListFolder(store);
    const mode_t previous = ::umask(022);
    const std::string message = ExportGeneration(out, 4);
    ::umask(previous);

    EXPECT_TRUE(fs::is_symlink(out + "/Kinoq02.bmp"));
    if (!c.followed) {
      // Stopped at the link: the first frame written, the link and what it leads to as before.
      EXPECT_EQ(message, CreateMessage(out + "/Kinoq02.bmp"));
      EXPECT_EQ(ListFolder(store), storeBefore);
      EXPECT_EQ(ReadFileBytes(out + "/Kinoq01.bmp"), GenerationFrameBytes(4, 1));
      EXPECT_FALSE(fs::exists(out + "/Kinoq03.bmp"));
      EXPECT_EQ(TemporaryFilesUnder(root.Path()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadFileBytes(reached), GenerationFrameBytes(4, 2));
    EXPECT_EQ(ModeOf(reached), c.mode != 0 ? c.mode : 0644u);
    // Nothing else in either folder: no temporary file beside the link or the target.
    TListing expected;
    AddGenerationFrames(expected, 4, 1, 16);
    for (const auto& [name, text] : c.links) expected[name] = GenerationFrameBytes(4, 2);
    if (c.reached.starts_with("out/")) expected[c.reached.substr(4)] = GenerationFrameBytes(4, 2);
    EXPECT_EQ(ListFolder(out), expected);
    if (c.reached.starts_with("store/")) {
      EXPECT_EQ(ListFolder(store), (TListing{{c.reached.substr(6), GenerationFrameBytes(4, 2)}}));
    }
  }
}

// The same rule for a folder of the frames' path: another user's folder link in a shared folder,
// met directly or at the end of the user's own, stops the export at its first frame with nothing
// written behind it; the user's own is followed.
TEST(SafeReplace, AFolderLinkIsFollowedOnlyWhereTheRuleAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const struct {
    const char* output;  // from drop/
    uid_t linkOwner;
    bool followed;
  } cases[] = {{"out", kNobody, false}, {"hop/out", kNobody, false}, {"hop/out", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TTestFolder root;
    const std::string drop = root / "drop", store = root / "store";
    fs::create_directory(store);
    MakeFolderWithLink(drop, 01777, 0, "out", store, c.linkOwner);
    fs::create_directory_symlink(".", drop + "/hop");  // the user's own, relative
    const std::string out = drop + "/" + c.output;
    const std::string message = ExportGeneration(out, 4);
    if (c.followed) {
      EXPECT_EQ(message, "");
      TListing expected;
      AddGenerationFrames(expected, 4, 1, 16);
      EXPECT_EQ(ListFolder(store), expected);
    } else {
      EXPECT_EQ(message, CreateMessage(out + "/Kinoq01.bmp"));
      EXPECT_EQ(ListFolder(store), TListing{});
    }
  }
}

TEST(SafeReplace, ALinkThatLeadsNowhereOrToANonFileIsRefused) {
  TTestFolder root;
  const std::string fifo = root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A link to itself, a link to a FIFO (never opened: no reader would come), a FIFO in place.
  fs::create_symlink("Kinoq01.bmp", root / "Kinoq01.bmp");
  fs::create_symlink(fifo, root / "Kinoq02.bmp");
  ASSERT_EQ(::mkfifo((root / "Kinoq03.bmp").c_str(), 0644), 0);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string path = root / FrameName(n);
    try {
      WriteFrameBytes(GenerationFrameBytes(5, n), path);
      ADD_FAILURE() << "wrote " << path;
    } catch (const EKinoqError& e) {
      EXPECT_EQ(std::string(e.what()), CreateMessage(path));
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_fifo(root / "Kinoq03.bmp"));
  EXPECT_EQ(fs::read_symlink(root / "Kinoq02.bmp"), fifo);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root.Path())) ++entries;
  EXPECT_EQ(entries, 4u) << "a temporary file was left";
}

TEST(SafeReplace, TheReplacedFilesOwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TTestFolder root;
  const std::string path = root / "Kinoq07.bmp";
  WriteFileBytes(path, TBytes(10, 1));
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
  WriteFrameBytes(GenerationFrameBytes(6, 7), path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 02640u);
  EXPECT_EQ(ReadFileBytes(path), GenerationFrameBytes(6, 7));
}

// What is put into out, a folder made just now, after it was made: a link for Kinoq02.bmp to
// store/k2.bmp (mode 0600), a file Kinoq03.bmp (mode 0604), a folder Kinoq04.bmp.
void PutNamesThere(const std::string& out, const std::string& store) {
  WriteFileBytes(store + "/k2.bmp", TBytes(10, 1));
  ASSERT_EQ(::chmod((store + "/k2.bmp").c_str(), 0600), 0);
  fs::create_symlink("../store/k2.bmp", out + "/Kinoq02.bmp");
  WriteFileBytes(out + "/Kinoq03.bmp", TBytes(10, 2));
  ASSERT_EQ(::chmod((out + "/Kinoq03.bmp").c_str(), 0604), 0);
  fs::create_directory(out + "/Kinoq04.bmp");
}

// Those names met as on any folder's road by Kinoq01 ... Kinoq04 of generation 7: the link
// followed, the file's mode kept, the folder refused; no temporary file under root.
void ExpectNamesMetAsAnywhere(const TTestFolder& root, const std::string& out,
                              const std::string& store) {
  EXPECT_EQ(ReadFileBytes(out + "/Kinoq01.bmp"), GenerationFrameBytes(7, 1));
  EXPECT_TRUE(fs::is_symlink(out + "/Kinoq02.bmp"));
  EXPECT_EQ(ReadFileBytes(store + "/k2.bmp"), GenerationFrameBytes(7, 2));
  EXPECT_EQ(ModeOf(store + "/k2.bmp"), 0600u);
  EXPECT_EQ(ReadFileBytes(out + "/Kinoq03.bmp"), GenerationFrameBytes(7, 3));
  EXPECT_EQ(ModeOf(out + "/Kinoq03.bmp"), 0604u);
  EXPECT_TRUE(fs::is_directory(out + "/Kinoq04.bmp"));
  EXPECT_EQ(TemporaryFilesUnder(root.Path()), std::vector<std::string>{});
}

// A folder made just now has its names taken without a look first: what was put there after it
// was made, before the export's files came, is still met as on any folder's road.
TEST(SafeReplace, NamesTakenMeanwhileInAFolderMadeNowAreMetAsAnywhere) {
  TTestFolder root;
  const std::string out = root / "out", store = root / "store";
  fs::create_directory(store);
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  PutNamesThere(out, store);

  TFileReplacer files(out, TFolderKnown::MadeNow);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const std::string path = out + "/" + FrameName(n);
    const TBytes& bytes = GenerationFrameBytes(7, n);
    try {
      files.Replace(path, bytes.data(), bytes.size());
      EXPECT_NE(n, 4) << "wrote over a folder";
    } catch (const EKinoqError& e) {
      EXPECT_EQ(n, 4);
      EXPECT_EQ(std::string(e.what()), CreateMessage(path));
    }
  }
  ExpectNamesMetAsAnywhere(root, out, store);
}

// Staged files take their names only at the commit: until then the folder shows none of them,
// and a replacer dropped without a commit leaves it as it was. What came between the staging and
// the commit in a folder made just now is met there as on any folder's road.
TEST(SafeReplace, StagedFilesTakeTheirNamesAtTheCommitWhateverCameMeanwhile) {
  TTestFolder root;
  const std::string out = root / "out", store = root / "store";
  fs::create_directory(store);
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const auto stage = [&](TFileReplacer& files, int generation) {
    for (int n = 1; n <= 4; ++n) {
      const TBytes& bytes = GenerationFrameBytes(generation, n);
      const iovec piece{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
      files.Stage(out + "/" + FrameName(n), TFilePieces(&piece, 1));
    }
  };
  {
    TFileReplacer dropped(out, TFolderKnown::MadeNow);
    stage(dropped, 6);
    EXPECT_EQ(TemporaryFilesUnder(out).size(), 4u);
  }
  EXPECT_TRUE(fs::is_empty(out));

  TFileReplacer files(out, TFolderKnown::MadeNow);
  stage(files, 7);
  EXPECT_EQ(TemporaryFilesUnder(out).size(), 4u);
  PutNamesThere(out, store);
  try {
    files.Commit();
    ADD_FAILURE() << "wrote over a folder";
  } catch (const EKinoqError& e) {
    EXPECT_EQ(std::string(e.what()), CreateMessage(out + "/Kinoq04.bmp"));
  }
  ExpectNamesMetAsAnywhere(root, out, store);
}

}  // namespace
