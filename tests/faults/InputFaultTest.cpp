// Inputs that are not readable JPEG files: each fails at once with the open message naming the
// file exactly as passed; none blocks (a FIFO without a writer, an endless device) or is read
// whole.
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Child.h"
#include "TestFolder.h"
#include "messages/Messages.h"
#include "picture/JpegImage.h"

namespace {

namespace fs = std::filesystem;

// The text the user reads for a file that cannot be opened.
std::string OpenMessage(const std::string& path) {
  return "ﾌｧｲﾙ " + path + " は開けません";
}

// The message LoadFromFile fails with, or "" when it loads.
std::string LoadMessage(const std::string& path) {
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromFile(path);
  } catch (const EKinoqError& e) {
    return e.what();
  }
  return "";
}

TEST(InputFault, MissingFilesAndFilesThatAreNotRegularAreRefused) {
  TTestFolder root;
  const std::string folder = root / "folder.jpg";
  fs::create_directory(folder);
  const std::string fifo = root / "fifo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string paths[] = {
      root / "missing.jpg",
      root / "nothing here.jpg",
      "relative/../no such %s file.jpg",  // a "%s" in the name is the name's, not a pattern
      "",
      root.Path(),
      folder,
      fifo,
      "/dev/zero",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadMessage(path), OpenMessage(path));
  }
}

TEST(InputFault, UnreadableFileIsRefused) {
  TTestFolder root;
  const std::string path = root / "locked.jpg";
  WriteFileBytes(path, TBytes{0xFF, 0xD8, 0xFF, 0xD9});
  fs::permissions(path, fs::perms::none);
  const auto message = InChild(BecomeUnprivileged, [&] { return LoadMessage(path); });
  if (!message) GTEST_SKIP() << "cannot drop root rights here, and root ignores permissions";
  EXPECT_EQ(*message, OpenMessage(path));
}

}  // namespace
