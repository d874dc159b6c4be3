// Frame files on failing disks: each fault is real (a missing or read-only folder, a file size
// limit, a full file system, a folder in the way), and after each the folder must hold exactly
// what it held before plus the frames written before the failure: no truncated frame file, no
// temporary file, the earlier export's file untouched where the new one failed.
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "FaultSupport.h"
#include "FrameExport.h"
#include "Messages.h"
#include "picture/FrameFile.h"

namespace {

namespace fs = std::filesystem;

std::string CreateMessage(const std::string& path) {
  return FormatMessage(msg::FileCreate, path);
}
const std::string kWriteMessage(msg::WriteError);

// A folder holding the sixteen files of an earlier export (generation 1).
struct TEarlierExport {
  TTempFolder root;
  std::string folder = root / "out";
  std::vector<TBitmap> old = Frames(1);
  std::vector<TBitmap> fresh = Frames(2);
  TListing before;

  TEarlierExport() {
    fs::create_directory(folder);
    EXPECT_EQ(Export(folder, old), "");
    before = ListFolder(folder);
  }
};

TEST(FrameReplace, ReplacesWholeFileWithThePlainCreateMode) {
  for (const mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    TTempFolder root;
    const std::string path = FramePath(root.Path(), 1);
    WriteFileBytes(path, TBytes(1'000'000, 0xAB));  // an old file longer than the frame
    const auto frames = Frames(3);
    const mode_t previous = ::umask(mask);
    SaveFrameFile(frames[0], path);
    ::umask(previous);

    EXPECT_EQ(ListFolder(root.Path()), (TListing{{"Kinoq01.bmp", FrameBytes(frames, 1)}}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(FrameWriteFault, MissingFolderCreatesNothing) {
  TTempFolder root;
  const std::string folder = root / "nofolder";
  EXPECT_EQ(Export(folder, Frames(1)), CreateMessage(folder + "/Kinoq01.bmp"));
  EXPECT_TRUE(ListFolder(root.Path()).empty());
}

TEST(FrameWriteFault, FolderWithoutWritePermissionKeepsEarlierExport) {
  TEarlierExport e;
  fs::permissions(e.folder, fs::perms(0555));
  const auto message = InChild(BecomeUnprivileged, [&] { return Export(e.folder, e.fresh); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, CreateMessage(e.folder + "/Kinoq01.bmp"));
  EXPECT_EQ(ListFolder(e.folder), e.before);
}

TEST(FrameWriteFault, FileSizeLimitStopsShortAndKeepsEarlierExport) {
  TEarlierExport e;
  // Each frame file is 46,710 bytes; no file may grow beyond 20,000.
  const auto message = InChild(
      [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20'000, 20'000};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      [&] { return Export(e.folder, e.fresh); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, kWriteMessage);
  EXPECT_EQ(ListFolder(e.folder), e.before);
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
  TTempFolder root;
  const std::string folder = root / "disk";
  TSmallDisk disk(folder, 16 * kFramePages + kFramePages / 2);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(Export(folder, Frames(1)), "");
  const TListing before = ListFolder(folder);

  // Half a frame file's space is left: the first new frame cannot be written whole.
  EXPECT_EQ(Export(folder, Frames(2)), kWriteMessage);
  EXPECT_EQ(ListFolder(folder), before);
}

TEST(FrameWriteFault, DiskFullingUpKeepsTheFramesWrittenBefore) {
  TTempFolder root;
  const std::string folder = root / "disk";
  TSmallDisk disk(folder, 5 * kFramePages + kFramePages / 2);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const auto frames = Frames(2);

  EXPECT_EQ(Export(folder, frames), kWriteMessage);
  TListing expected;
  AddFrames(expected, frames, 1, 5);
  EXPECT_EQ(ListFolder(folder), expected);
}

TEST(FrameWriteFault, FolderInPlaceOfFrameFileStopsThere) {
  TEarlierExport e;
  const std::string blocked = e.folder + "/Kinoq03.bmp";
  fs::remove(blocked);
  fs::create_directory(blocked);
  WriteFileBytes(blocked + "/keep", TBytes{1, 2, 3});

  EXPECT_EQ(Export(e.folder, e.fresh), CreateMessage(blocked));
  TListing expected = e.before;
  AddFrames(expected, e.fresh, 1, 2);  // written before the failure
  expected["Kinoq03.bmp"] = TEntry();
  EXPECT_EQ(ListFolder(e.folder), expected);
  EXPECT_EQ(ListFolder(blocked), (TListing{{"keep", TBytes{1, 2, 3}}}));
}

// The animations meet the same faults: the file appears whole or not at all.
class AnimationWriteFault : public testing::TestWithParam<TExportFormat> {
 protected:
  // A small-layout sheet whose frames depend on the generation.
  static TBitmap Sheet(int generation) {
    TBitmap sheet(640, 480, TPixelFormat::pf24bit);
    for (int y = 0; y < sheet.Height(); ++y) {
      std::uint8_t* row = sheet.ScanLine(y);
      for (int i = 0; i < sheet.Width() * 3; ++i) {
        row[i] = static_cast<std::uint8_t>((i * 7) ^ (y * 13 + generation * 101));
      }
    }
    return sheet;
  }
  // Writes the animation of that generation into folder; the failure's message, or "".
  std::string Write(const std::string& folder, int generation) const {
    try {
      // Lossy WebP: the lossless encoder takes seconds over these sharp patterns.
      WriteExport(Sheet(generation), LayoutForWidth(640), folder, GetParam(), {.Quality = 50});
    } catch (const EKinoqError& e) {
      return e.what();
    }
    return "";
  }
  std::string Name() const { return "Kinoq." + std::string(FormatExtension(GetParam())); }
};

TEST_P(AnimationWriteFault, MissingFolderCreatesNothing) {
  TTempFolder root;
  const std::string folder = root / "nofolder";
  EXPECT_EQ(Write(folder, 1), CreateMessage(folder + "/" + Name()));
  EXPECT_TRUE(ListFolder(root.Path()).empty());
}

TEST_P(AnimationWriteFault, FolderWithoutWritePermissionKeepsEarlierAnimation) {
  TTempFolder root;
  ASSERT_EQ(Write(root.Path(), 1), "");
  const TListing before = ListFolder(root.Path());
  ASSERT_EQ(before.size(), 1u);
  fs::permissions(root.Path(), fs::perms(0555));
  const auto message = InChild(BecomeUnprivileged, [&] { return Write(root.Path(), 2); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, CreateMessage(root / Name()));
  EXPECT_EQ(ListFolder(root.Path()), before);
}

TEST_P(AnimationWriteFault, FullDiskKeepsEarlierAnimation) {
  // The sizes of both generations' files, to leave room for the first and half the second.
  TTempFolder sizes;
  ASSERT_EQ(Write(sizes.Path(), 1), "");
  const std::size_t first = ReadFileBytes(sizes / Name()).size();
  ASSERT_EQ(Write(sizes.Path(), 2), "");
  const std::size_t second = ReadFileBytes(sizes / Name()).size();
  const auto pages = [](std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; };

  TTempFolder root;
  const std::string folder = root / "disk";
  TSmallDisk disk(folder, pages(first) + pages(second / 2));
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(Write(folder, 1), "");
  const TListing before = ListFolder(folder);
  EXPECT_EQ(Write(folder, 2), kWriteMessage);
  EXPECT_EQ(ListFolder(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimationWriteFault,
                         testing::Values(TExportFormat::Gif, TExportFormat::Webp),
                         [](const auto& info) { return std::string(FormatExtension(info.param)); });

}  // namespace
