// The names of temporary files: built short enough for the folder, and read back only for the
// names an export writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameFiles.h"
#include "export/FrameNames.h"
#include "files/TemporaryNames.h"

namespace {

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

struct TNameCase {
  std::string Name;
  pid_t Pid;
  std::size_t NameMax;
  std::string Expected;
};

// The visible part is cut so that the whole fits, never inside a character; the process id and
// the random part stay.
TEST(TemporaryNames, FitTheFoldersLimitCutAtACharacter) {
  const std::string a = "\u3042", clef = "\U0001D11E";  // three and four bytes
  const std::vector<TNameCase> cases = {
      {"Kinoq02.bmp", 4711, 255, ".Kinoq02.bmp.4711.a8Zq3x"},
      {"Kinoq02.bmp", 4711, 24, ".Kinoq02.bmp.4711.a8Zq3x"},
      {"Kinoq02.bmp", 4711, 23, ".Kinoq02.bm.4711.a8Zq3x"},
      {Repeat(a, 80) + ".gif", 12345, 255, "." + Repeat(a, 80) + "..12345.a8Zq3x"},
      {Repeat(a, 80) + ".gif", 1234567, 255, "." + Repeat(a, 79) + ".1234567.a8Zq3x"},
      {Repeat(a, 80) + ".gif", 1234567, 254, "." + Repeat(a, 79) + ".1234567.a8Zq3x"},
      {Repeat(a, 80) + ".gif", 1234567, 253, "." + Repeat(a, 79) + ".1234567.a8Zq3x"},
      {Repeat(a, 80) + ".gif", 1234567, 252, "." + Repeat(a, 78) + ".1234567.a8Zq3x"},
      {Repeat(clef, 63), 99, 255, "." + Repeat(clef, 61) + ".99.a8Zq3x"},
      {Repeat(clef, 63), 999, 255, "." + Repeat(clef, 60) + ".999.a8Zq3x"},
      {std::string(255, 'n'), 2147483647, 255, "." + std::string(236, 'n') + ".2147483647.a8Zq3x"},
      {"Kinoq02.bmp", 4711, 10, "..4711.a8Zq3x"},  // no room left at all
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Name.size() << " bytes, pid " << c.Pid << ", limit " << c.NameMax);
    EXPECT_EQ(TemporaryName(c.Name, c.Pid, "a8Zq3x", c.NameMax), c.Expected);
  }
}

// The names an export writes, spelt out: the sweep looks for their temporary files alone.
TEST(TemporaryNames, TheSweepKnowsExactlyTheExportsNames) {
  std::vector<std::string> expected;
  for (const char* extension : {"bmp", "png"}) {
    for (int n = 1; n <= 16; ++n) expected.push_back(FrameName(n, extension));
  }
  expected.push_back("Kinoq.gif");
  expected.push_back("Kinoq.webp");
  expected.push_back("Kinoq.mp4");
  expected.push_back("Kinoq.png");
  const std::span<const std::string> names = ExportFileNames();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
}

// What TemporaryName builds with a fresh random part is read back, for each of the export's
// names and each process id; a name cut short, or any other name, is no leftover.
TEST(TemporaryNames, AreReadBackAsTheyAreBuilt) {
  const std::span<const std::string> names = ExportFileNames();
  for (const std::string& name : names) {
    for (const pid_t pid : {1, 4711, 4194304, 2147483647}) {
      const std::string random = TemporaryRandom();
      SCOPED_TRACE(name + " " + random);
      ASSERT_EQ(random.size(), TemporaryRandomLength);
      const std::string whole = TemporaryName(name, pid, random, 255);
      EXPECT_EQ(TemporaryNameProcess(whole, names), pid);
      const std::string cut = TemporaryName(name, pid, random, whole.size() - 1);
      EXPECT_EQ(TemporaryNameProcess(cut, names), 0) << cut;
      EXPECT_EQ(TemporaryNameProcess(TemporaryName("x" + name, pid, random, 255), names), 0);
    }
  }
  EXPECT_NE(TemporaryRandom(), TemporaryRandom());
}

}  // namespace
