// Frame files on failing disks: each fault is real (a missing or read-only folder, a file size
// limit, a full file system, a folder in the way), and after each the folder must hold exactly
// what it held before plus the frames written before the failure: no truncated frame file, no
// temporary file, the earlier export's file untouched where the new one failed. A folder that
// refuses new names has its files written in place, once their room is sure. A file the user
// may not write is never replaced.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Child.h"
#include "Command.h"
#include "FrameFiles.h"
#include "Program.h"
#include "TestFolder.h"
#include "export/FrameExport.h"
#include "files/Descriptor.h"
#include "files/SafeFile.h"
#include "messages/Messages.h"

namespace {

namespace fs = std::filesystem;

const std::string kWriteMessage = MessageText(msg::WriteError);

// A folder holding the sixteen files of an earlier export (generation 1).
struct TEarlierExport {
  TTestFolder root;
  std::string folder = root / "out";
  TListing before;

  TEarlierExport() {
    fs::create_directory(folder);
    EXPECT_EQ(ExportGeneration(folder, 1), "");
    before = ListFolder(folder);
  }
};

// Every fault is met whether the frame files take their names one by one (the windows) or all
// together once the last is written (kinoquad-export, as the sheet is decoded).
class FrameReplace : public testing::TestWithParam<TFileNaming> {};
class FrameWriteFault : public testing::TestWithParam<TFileNaming> {};

// An older file of any length is replaced whole, and no descriptor stays open; a new frame file
// gets the mode a plain create gives, a replaced one keeps its own bits.
TEST_P(FrameReplace, ReplacesWholeFileKeepingTheModeOfTheFileItReplaces) {
  struct TCase {
    mode_t old;  // 0: no file there before
    mode_t umask;
    mode_t expected;
  };
  for (const TCase c : {TCase{0, 022, 0644}, TCase{0, 077, 0600}, TCase{0, 002, 0664},
                        TCase{0600, 022, 0600}, TCase{0640, 077, 0640}, TCase{0604, 0, 0604},
                        TCase{0755, 022, 0755}, TCase{0444, 022, 0444}, TCase{04750, 022, 04750}}) {
    SCOPED_TRACE(testing::Message() << std::oct << "old " << c.old << ", umask " << c.umask);
    // Root keeps its right to replace a read-only file; any other user is refused
    // (AFileTheUserMayNotWriteIsNotReplaced).
    if (c.old != 0 && (c.old & 0200) == 0 && ::geteuid() != 0) continue;
    TTestFolder root;
    const std::string path = root / "Kinoq01.bmp";
    if (c.old != 0) {
      WriteFileBytes(path, TBytes(1'000'000, 0xAB));  // an old file longer than the frame
      ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
    }
    const int descriptors = OpenDescriptors();
    const mode_t previous = ::umask(c.umask);
    const std::string message = ExportGeneration(root.Path(), 3, GetParam());
    ::umask(previous);

    EXPECT_EQ(message, "");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    TListing expected;
    AddGenerationFrames(expected, 3, 1, 16);
    EXPECT_EQ(ListFolder(root.Path()), expected);
    EXPECT_EQ(ModeOf(path), c.expected);
  }
}

TEST_P(FrameWriteFault, MissingFolderGivesTheCreateMessageAndCreatesNothing) {
  for (const char* name : {"nofolder", "no such folder", "missing/deeper"}) {
    SCOPED_TRACE(name);
    TTestFolder root;
    const std::string folder = root / name;
    EXPECT_EQ(ExportGeneration(folder, 1, GetParam()), CreateMessage(folder + "/Kinoq01.bmp"));
    EXPECT_TRUE(ListFolder(root.Path()).empty());
  }
}

// The earlier export in a folder that refuses new names to the user nobody, its first files
// writable by anyone, the others only by their owner, root.
struct TRefusingFolder : TEarlierExport {
  explicit TRefusingFolder(int writable) {
    for (int n = 1; n <= writable; ++n)
      fs::permissions(folder + "/" + FrameName(n), fs::perms(0666));
    before = ListFolder(folder);
    fs::permissions(folder, fs::perms(0555));
  }
};

TEST_P(FrameWriteFault, FolderWithoutWritePermissionGetsItsWritableFilesWrittenInPlace) {
  for (const int writable : {0, 3}) {
    SCOPED_TRACE(writable);
    TRefusingFolder e(writable);
    const auto message =
        InChild(BecomeUnprivileged, [&] { return ExportGeneration(e.folder, 2, GetParam()); });
    if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
    // The first file that can be neither replaced nor written stops the export.
    EXPECT_EQ(*message, CreateMessage(e.folder + "/" + FrameName(writable + 1)));
    TListing expected = e.before;
    AddGenerationFrames(expected, 2, 1, writable);
    EXPECT_EQ(ListFolder(e.folder), expected);
    for (int n = 1; n <= writable; ++n) EXPECT_EQ(ModeOf(e.folder + "/" + FrameName(n)), 0666u);
  }
}

// The file size limit is known before a byte changes: the file written in place stays whole.
TEST_P(FrameWriteFault, WriteInPlaceBeyondTheFileSizeLimitKeepsTheOldFile) {
  TRefusingFolder e(3);
  constexpr rlim_t kLimit = 20'000;  // a frame file is 46,710 bytes
  const auto message = InChild([] { return LimitFileSize(kLimit) && BecomeUnprivileged(); },
                               [&] { return ExportGeneration(e.folder, 2, GetParam()); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, kWriteMessage);
  EXPECT_EQ(ListFolder(e.folder), e.before);
}

constexpr uid_t kNobody = 65534;

// Gives folder and the files in it to nobody, where this process may (root): nobody may then
// replace them. False when it may not, and then runs the test as its own user.
bool GiveToNobody(const std::string& folder) {
  if (::geteuid() != 0) return false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  return true;
}

// A frame file the user may not write is not replaced, though the folder would let a rename put
// a new file in its place: the export stops there with the create message, as cp would. Run as
// nobody in nobody's folder, or as the user running the test.
TEST_P(FrameWriteFault, AFileTheUserMayNotWriteIsNotReplaced) {
  struct TCase {
    const char* name;
    bool own;
    mode_t mode;
  };
  for (const TCase c : {TCase{"another's, read-only", false, 0444},
                        TCase{"another's, its owner's to write", false, 0644},
                        TCase{"own, read-only", true, 0444}}) {
    SCOPED_TRACE(c.name);
    TEarlierExport e;
    const std::string blocked = e.folder + "/Kinoq03.bmp";
    if (!GiveToNobody(e.folder) && !c.own) {
      std::cout << "skipped \"" << c.name << "\": only root can give a file to another user\n";
      continue;
    }
    if (!c.own) {
      ASSERT_EQ(::chown(blocked.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(blocked.c_str(), c.mode), 0);
    e.before = ListFolder(e.folder);
    const auto message =
        InChild(BecomeUnprivileged, [&] { return ExportGeneration(e.folder, 2, GetParam()); });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, CreateMessage(blocked));
    TListing expected = e.before;
    AddGenerationFrames(expected, 2, 1, 2);
    EXPECT_EQ(ListFolder(e.folder), expected);
    EXPECT_EQ(ModeOf(blocked), c.mode);
  }
}

// In a shared folder (sticky, anyone may write, as /tmp) the rename over another user's file is
// refused; such a file that the user may write is written in place instead, keeping its owner.
// Run as nobody, over root's files.
TEST_P(FrameWriteFault, AnothersWritableFileInASharedFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make the files another user's";
  TEarlierExport e;
  for (int n = 1; n <= 16; ++n) fs::permissions(e.folder + "/" + FrameName(n), fs::perms(0666));
  fs::permissions(e.folder, fs::perms(01777));
  const auto message =
      InChild(BecomeUnprivileged, [&] { return ExportGeneration(e.folder, 2, GetParam()); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "");
  TListing expected;
  AddGenerationFrames(expected, 2, 1, 16);
  EXPECT_EQ(ListFolder(e.folder), expected);
  EXPECT_EQ(TemporaryFilesUnder(e.folder), std::vector<std::string>{});
  for (int n = 1; n <= 16; ++n) {
    struct stat info {};
    ASSERT_EQ(::stat((e.folder + "/" + FrameName(n)).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
  }
}

// Sets the immutable flag on a folder for its lifetime, where the file system and the rights
// of this process allow it.
class TImmutableFolder {
 public:
  explicit TImmutableFolder(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int immutable = flags_ | FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
  }
  TImmutableFolder(const TImmutableFolder&) = delete;
  TImmutableFolder& operator=(const TImmutableFolder&) = delete;
  ~TImmutableFolder() {
    if (set_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool Set() const { return set_; }

 private:
  int fd_;
  int flags_ = 0;
  bool set_ = false;
};

TEST_P(FrameWriteFault, ImmutableFolderGetsItsFilesWrittenInPlace) {
  TEarlierExport e;
  TImmutableFolder immutable(e.folder);
  if (!immutable.Set()) GTEST_SKIP() << "cannot make a folder immutable here";
  // Not even root may add a name here; the files themselves may be written.
  EXPECT_EQ(ExportGeneration(e.folder, 2, GetParam()), "");
  TListing expected;
  AddGenerationFrames(expected, 2, 1, 16);
  EXPECT_EQ(ListFolder(e.folder), expected);
  const std::string missing = e.folder + "/Kinoq17.bmp";
  try {
    WriteFrameBytes({1, 2, 3}, missing);
    ADD_FAILURE() << "created a file in an immutable folder";
  } catch (const EKinoqError& error) {
    EXPECT_EQ(std::string(error.what()), CreateMessage(missing));
  }
  EXPECT_EQ(ListFolder(e.folder), expected);
}

// A file size limit makes the writes stop short, as a full disk would: the first frame file
// fails (each has 46,710 bytes), nothing is left of it, no descriptor stays open.
TEST_P(FrameWriteFault, FileSizeLimitStopsShortAndKeepsWhatWasThere) {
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
      ASSERT_EQ(ExportGeneration(folder, 1), "");
    }
    const TListing before = ListFolder(folder);
    const auto result =
        InChild([&] { return LimitFileSize(c.limit); },
                [&] {
                  const int descriptors = OpenDescriptors();
                  const std::string message = ExportGeneration(folder, 2, GetParam());
                  return std::to_string(OpenDescriptors() - descriptors) + " " + message;
                });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "0 " + kWriteMessage);
    EXPECT_EQ(ListFolder(folder), before);
  }
}

// A file system that reserves room for a file (fallocate), and one that cannot.
enum class TDiskKind { Tmpfs, Ext2 };

// A file system of a given size mounted on a new folder, where the machine lets this process
// mount: a tmpfs, or ext2 in an image file beside the folder (mkfs.ext2, a loop device).
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, std::size_t bytes, TDiskKind kind = TDiskKind::Tmpfs)
      : folder_(folder) {
    fs::create_directory(folder);
    if (kind == TDiskKind::Tmpfs) {
      const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
      mounted_ =
          ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
      return;
    }
    const std::string image = folder + ".img";
    WriteFileBytes(image, {});
    fs::resize_file(image, bytes);
    try {
      CommandText("mkfs.ext2 -q -F -m 0 -b 1024 " + ShellQuoted(image) + " && mount -o loop " +
                  ShellQuoted(image) + " " + ShellQuoted(folder) + " 2>/dev/null");
      mounted_ = true;
    } catch (const std::runtime_error&) {
    }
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

// Fills the disk holding folder but for about room bytes (a file system counts in blocks).
void FillDisk(const std::string& folder, std::size_t room) {
  const std::string filler = folder + "/filler";
  TDescriptor fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_GE(fd.Get(), 0);
  const TBytes block(4096, 0xEE);
  while (WriteAll(fd.Get(), block.data(), block.size())) {
  }
  ASSERT_EQ(errno, ENOSPC);
  struct stat info {};
  ASSERT_EQ(::fstat(fd.Get(), &info), 0);
  ASSERT_GT(static_cast<std::size_t>(info.st_size), room);
  ASSERT_EQ(::ftruncate(fd.Get(), info.st_size - static_cast<off_t>(room)), 0);
}

// In a folder that refuses new names a frame file is written in place: a disk too full for its
// new bytes leaves the old file whole, on a file system that reserves room and on one that
// cannot; with room, the file holds the new bytes, longer or shorter than the old ones.
TEST(FrameWriteFault, FullDiskInPlaceKeepsTheOldFileWhole) {
  struct TCase {
    const char* name;
    TDiskKind disk;
    std::size_t size;  // the new file's (the old one has 46,710 bytes)
    std::size_t room;  // on the disk, beyond the old file
    bool fits;
  };
  const TCase cases[] = {
      {"tmpfs, longer, full", TDiskKind::Tmpfs, 200'000, 16 * 1024, false},
      {"tmpfs, longer, room", TDiskKind::Tmpfs, 200'000, 400 * 1024, true},
      {"tmpfs, shorter, full", TDiskKind::Tmpfs, 20'000, 0, true},
      {"ext2, longer, full", TDiskKind::Ext2, 200'000, 16 * 1024, false},
      {"ext2, longer, room", TDiskKind::Ext2, 200'000, 400 * 1024, true},
      {"ext2, shorter, full", TDiskKind::Ext2, 20'000, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestFolder root;
    const std::string folder = root / "disk";
    TSmallDisk disk(folder, 2 << 20, c.disk);
    if (!disk.Mounted()) {
      std::cout << "skipped \"" << c.name << "\": cannot mount the file system here\n";
      continue;
    }
    const std::string path = folder + "/Kinoq02.bmp";
    const TBytes& old = GenerationFrameBytes(1, 2);
    WriteFileBytes(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    FillDisk(folder, c.room);
    TBytes fresh(c.size);
    for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<std::uint8_t>(i * 13);
    const auto message = InChild(BecomeUnprivileged, [&] {
      try {
        WriteFrameBytes(fresh, path);
      } catch (const EKinoqError& e) {
        return std::string(e.what());
      }
      return std::string();
    });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, c.fits ? "" : kWriteMessage);
    EXPECT_TRUE(ReadFileBytes(path) == (c.fits ? fresh : old));
    EXPECT_EQ(TemporaryFilesUnder(folder), std::vector<std::string>{});
  }
}

// Writes the export of a generation in format into folder, as the convert button or the
// preview's menu does; the failure's message, or "".
std::string ExportAs(const std::string& folder, int generation, TExportFormat format,
                     TFileNaming naming = TFileNaming::OneByOne) {
  try {
    // Lossy WebP: the lossless encoder takes seconds over these sharp patterns.
    WriteExport(GenerationSheet(generation), SmallLayout, folder, format, {.Quality = 50}, {}, {},
                TFolderKnown::Nothing, naming);
  } catch (const EKinoqError& e) {
    return e.what();
  }
  return "";
}

// A disk that fills up during an export: the files written before stay, the one that did not
// fit is not there and leaves no temporary file, and an earlier export's file of that name
// stays as it was.
TEST_P(FrameWriteFault, FullDiskKeepsWhatWasWrittenAndWhatWasThere) {
  struct TCase {
    const char* name;
    TExportFormat format;
    bool earlier;  // an earlier export (generation 1) fills the disk first
    int fitting;   // files of the new export that fit whole; half the next one fits
  };
  const TCase cases[] = {
      {"frames over an earlier export", TExportFormat::Bmp, true, 0},
      {"frames filling the disk", TExportFormat::Bmp, false, 5},
      {"GIF over an earlier animation", TExportFormat::Gif, true, 0},
      {"WebP over an earlier animation", TExportFormat::Webp, true, 0},
  };
  const auto pages = [](std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both exports where there is room: the sizes of their files (by name, in the order written).
    TTestFolder room;
    ASSERT_EQ(ExportAs(room.Path(), 1, c.format), "");
    const TListing earlier = ListFolder(room.Path());
    ASSERT_EQ(ExportAs(room.Path(), 2, c.format), "");
    const TListing written = ListFolder(room.Path());
    const std::vector<std::pair<std::string, TEntry>> fresh(written.begin(), written.end());
    std::size_t bytes = 0;
    if (c.earlier) {
      for (const auto& [name, entry] : earlier) bytes += pages(entry.bytes.size());
    }
    for (int i = 0; i < c.fitting; ++i) bytes += pages(fresh[i].second.bytes.size());
    bytes += pages(fresh[c.fitting].second.bytes.size() / 2);

    TTestFolder root;
    const std::string folder = root / "disk";
    TSmallDisk disk(folder, bytes);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    if (c.earlier) {
      ASSERT_EQ(ExportAs(folder, 1, c.format), "");
    }
    TListing expected = ListFolder(folder);
    EXPECT_EQ(ExportAs(folder, 2, c.format, GetParam()), kWriteMessage);
    for (int i = 0; i < c.fitting; ++i) expected[fresh[i].first] = fresh[i].second;
    EXPECT_EQ(ListFolder(folder), expected);
  }
}

TEST_P(FrameWriteFault, FolderInPlaceOfFrameFileStopsThere) {
  TEarlierExport e;
  const std::string blocked = e.folder + "/Kinoq03.bmp";
  fs::remove(blocked);
  fs::create_directory(blocked);
  WriteFileBytes(blocked + "/keep", TBytes{1, 2, 3});

  EXPECT_EQ(ExportGeneration(e.folder, 2, GetParam()), CreateMessage(blocked));
  TListing expected = e.before;
  AddGenerationFrames(expected, 2, 1, 2);  // written before the failure
  expected["Kinoq03.bmp"] = TEntry();
  EXPECT_EQ(ListFolder(e.folder), expected);
  EXPECT_EQ(ListFolder(blocked), (TListing{{"keep", TBytes{1, 2, 3}}}));
}

}  // namespace

void PrintTo(TFileNaming naming, std::ostream* out) {
  *out << (naming == TFileNaming::OneByOne ? "OneByOne" : "AtTheEnd");
}

INSTANTIATE_TEST_SUITE_P(Naming, FrameReplace,
                         testing::Values(TFileNaming::OneByOne, TFileNaming::AtTheEnd));
INSTANTIATE_TEST_SUITE_P(Naming, FrameWriteFault,
                         testing::Values(TFileNaming::OneByOne, TFileNaming::AtTheEnd));

void PrintTo(TExportFormat format, std::ostream* out) {
  *out << FormatExtension(format);
}

namespace {

// The animations meet the same faults: the file appears whole or not at all.
class AnimationWriteFault : public testing::TestWithParam<TExportFormat> {
 protected:
  std::string Write(const std::string& folder, int generation) const {
    return ExportAs(folder, generation, GetParam());
  }
  std::string Name() const { return "Kinoq." + std::string(FormatExtension(GetParam())); }
};

TEST_P(AnimationWriteFault, MissingFolderCreatesNothing) {
  TTestFolder root;
  const std::string folder = root / "nofolder";
  EXPECT_EQ(Write(folder, 1), CreateMessage(folder + "/" + Name()));
  EXPECT_TRUE(ListFolder(root.Path()).empty());
}

TEST_P(AnimationWriteFault, FolderWithoutWritePermissionKeepsEarlierAnimation) {
  TTestFolder root;
  ASSERT_EQ(Write(root.Path(), 1), "");
  const TListing before = ListFolder(root.Path());
  ASSERT_EQ(before.size(), 1u);
  fs::permissions(root.Path(), fs::perms(0555));
  const auto message = InChild(BecomeUnprivileged, [&] { return Write(root.Path(), 2); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, CreateMessage(root / Name()));
  EXPECT_EQ(ListFolder(root.Path()), before);
}

TEST_P(AnimationWriteFault, ReadOnlyAnimationIsNotReplaced) {
  TTestFolder root;
  ASSERT_EQ(Write(root.Path(), 1), "");
  GiveToNobody(root.Path());
  ASSERT_EQ(::chmod((root / Name()).c_str(), 0444), 0);
  const TListing before = ListFolder(root.Path());
  const auto message = InChild(BecomeUnprivileged, [&] { return Write(root.Path(), 2); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, CreateMessage(root / Name()));
  EXPECT_EQ(ListFolder(root.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimationWriteFault,
                         testing::Values(TExportFormat::Gif, TExportFormat::Webp),
                         [](const auto& info) { return std::string(FormatExtension(info.param)); });

}  // namespace
