// Frame files on failing disks: each fault is real (a missing or read-only folder, a file size
// limit, a full file system, a folder in the way), and after each the folder must hold exactly
// what it held before plus the frames written before the failure: no truncated frame file, no
// temporary file, the earlier export's file untouched where the new one failed.
#include <csignal>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Child.h"
#include "FrameExport.h"
#include "FrameFiles.h"
#include "Messages.h"
#include "TestFolder.h"
#include "picture/FrameFile.h"

namespace {

namespace fs = std::filesystem;

std::string CreateMessage(const std::string& path) {
  return FormatMessage(msg::FileCreate, path);
}
const std::string kWriteMessage(msg::WriteError);

// A small-layout sheet (640 x 480, 24-bit) whose pixels depend on the generation, so that the
// exports of two generations differ in every file.
TBitmap GenerationSheet(int generation) {
  TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  for (int y = 0; y < sheet.Height(); ++y) {
    std::uint8_t* row = sheet.ScanLine(y);
    for (int i = 0; i < sheet.Width() * 3; ++i) {
      row[i] = static_cast<std::uint8_t>(i * 7 + y * 3 + generation * 101);
    }
  }
  return sheet;
}

// The export of a generation into folder, as the convert button writes it; returns the
// failure's message, or "" when all sixteen files were written.
std::string Export(const std::string& folder, int generation) {
  try {
    WriteFrames(GenerationSheet(generation), SmallLayout, folder);
  } catch (const EKinoqError& e) {
    return e.what();
  }
  return "";
}

// The bytes of frame file number (1 to 16) of a generation's export.
const TBytes& FrameBytes(int generation, int number) {
  static std::map<int, std::vector<TBytes>> files;
  auto it = files.find(generation);
  if (it == files.end()) {
    it = files.emplace(generation, ExpectedFrameFiles(GenerationSheet(generation), SmallLayout))
             .first;
  }
  return it->second.at(static_cast<std::size_t>(number - 1));
}

// The listing of a folder after a generation's export wrote files first..last.
void AddFrames(TListing& listing, int generation, int first, int last) {
  for (int n = first; n <= last; ++n) listing[FrameFileName(n)] = FrameBytes(generation, n);
}

// A folder holding the sixteen files of an earlier export (generation 1).
struct TEarlierExport {
  TTestFolder root;
  std::string folder = root / "out";
  TListing before;

  TEarlierExport() {
    fs::create_directory(folder);
    EXPECT_EQ(Export(folder, 1), "");
    before = ListFolder(folder);
  }
};

// An older file of any length and mode is replaced whole by a file made with the plain create
// mode, and no descriptor stays open.
TEST(FrameReplace, ReplacesAnOlderFileWholeWithThePlainCreateMode) {
  struct TCase {
    mode_t mask;
    std::size_t oldSize;
  };
  for (const TCase& c : {TCase{022, 500'000}, TCase{077, 1'000'000}, TCase{002, 1'000'000}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask);
    TTestFolder root;
    const std::string path = FramePath(root.Path(), 1);
    WriteFileBytes(path, TBytes(c.oldSize, 0xAB));  // an old file longer than the frame
    const int descriptors = OpenDescriptors();
    const mode_t previous = ::umask(c.mask);
    const std::string message = Export(root.Path(), 3);
    ::umask(previous);

    EXPECT_EQ(message, "");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    TListing expected;
    AddFrames(expected, 3, 1, 16);
    EXPECT_EQ(ListFolder(root.Path()), expected);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~c.mask);
  }
}

TEST(FrameWriteFault, MissingFolderGivesTheCreateMessageAndCreatesNothing) {
  for (const char* name : {"nofolder", "no such folder", "missing/deeper"}) {
    SCOPED_TRACE(name);
    TTestFolder root;
    const std::string folder = root / name;
    EXPECT_EQ(Export(folder, 1), CreateMessage(folder + "/Kinoq01.bmp"));
    EXPECT_TRUE(ListFolder(root.Path()).empty());
  }
}

TEST(FrameWriteFault, FolderWithoutWritePermissionKeepsEarlierExport) {
  TEarlierExport e;
  fs::permissions(e.folder, fs::perms(0555));
  const auto message = InChild(BecomeUnprivileged, [&] { return Export(e.folder, 2); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, CreateMessage(e.folder + "/Kinoq01.bmp"));
  EXPECT_EQ(ListFolder(e.folder), e.before);
}

// A file size limit makes the writes stop short, as a full disk would: the first frame file
// fails (each has 46,710 bytes), nothing is left of it, no descriptor stays open.
TEST(FrameWriteFault, FileSizeLimitStopsShortAndKeepsWhatWasThere) {
  struct TCase {
    const char* name;
    bool earlierExport;
    rlim_t limit;
  };
  for (const TCase& c :
       {TCase{"empty folder", false, 10'000}, TCase{"earlier export", true, 20'000}}) {
    SCOPED_TRACE(c.name);
    TTestFolder root;
    const std::string folder = root / "out";
    fs::create_directory(folder);
    if (c.earlierExport) {
      ASSERT_EQ(Export(folder, 1), "");
    }
    const TListing before = ListFolder(folder);
    const auto result = InChild(
        [&] {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{c.limit, c.limit};
          return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
          const int descriptors = OpenDescriptors();
          const std::string message = Export(folder, 2);
          return std::to_string(OpenDescriptors() - descriptors) + " " + message;
        });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "0 " + kWriteMessage);
    EXPECT_EQ(ListFolder(folder), before);
  }
}

// A tmpfs of a given size mounted on a new folder, where the machine lets this process mount.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, std::size_t bytes) : folder_(folder) {
    fs::create_directory(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ =
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  ~TSmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A frame file of 46,710 bytes takes 12 pages of 4 KiB on a tmpfs.
constexpr std::size_t kFramePages = 12 * 4096;

TEST(FrameWriteFault, FullDiskKeepsEarlierExport) {
  TTestFolder root;
  const std::string folder = root / "disk";
  TSmallDisk disk(folder, 16 * kFramePages + kFramePages / 2);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(Export(folder, 1), "");
  const TListing before = ListFolder(folder);

  // Half a frame file's space is left: the first new frame cannot be written whole.
  EXPECT_EQ(Export(folder, 2), kWriteMessage);
  EXPECT_EQ(ListFolder(folder), before);
}

TEST(FrameWriteFault, DiskFillingUpKeepsTheFramesWrittenBefore) {
  TTestFolder root;
  const std::string folder = root / "disk";
  TSmallDisk disk(folder, 5 * kFramePages + kFramePages / 2);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";

  EXPECT_EQ(Export(folder, 2), kWriteMessage);
  TListing expected;
  AddFrames(expected, 2, 1, 5);
  EXPECT_EQ(ListFolder(folder), expected);
}

TEST(FrameWriteFault, FolderInPlaceOfFrameFileStopsThere) {
  TEarlierExport e;
  const std::string blocked = e.folder + "/Kinoq03.bmp";
  fs::remove(blocked);
  fs::create_directory(blocked);
  WriteFileBytes(blocked + "/keep", TBytes{1, 2, 3});

  EXPECT_EQ(Export(e.folder, 2), CreateMessage(blocked));
  TListing expected = e.before;
  AddFrames(expected, 2, 1, 2);  // written before the failure
  expected["Kinoq03.bmp"] = TEntry();
  EXPECT_EQ(ListFolder(e.folder), expected);
  EXPECT_EQ(ListFolder(blocked), (TListing{{"keep", TBytes{1, 2, 3}}}));
}

}  // namespace
