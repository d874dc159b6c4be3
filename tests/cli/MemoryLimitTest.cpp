// The memory a sheet's decode takes is known from its header before decoding, and a batch stays
// within its --memory limit whatever -j is; a sheet that alone needs more is refused quickly.
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ProcSrc.h"
#include "TestSheets.h"
#include "cli/ExportCommand.h"
#include "cli/MemoryBudget.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

namespace {

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Runs body and returns how far the process's resident memory rose above what it was at the
// start (KiB), and what body returned. Freed heap memory is handed back first, so that reusing
// it counts.
struct TMeasured {
  long PeakGrowthKiB = 0;
  std::string Text;
};
TMeasured Measured(const std::function<std::string()>& body) {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = StatusKiB("VmRSS:");
  std::string text = body();
  return {StatusKiB("VmHWM:") - before, std::move(text)};
}

std::string RunCommand(const std::vector<std::string>& args) {
  std::string err;
  const int status = RunExportCommand(
      args, [](std::string_view) { return true; },
      [&](std::string_view text) {
        err += text;
        return true;
      },
      false);
  return std::to_string(status) + " " + err;
}

// A progressive file of a few hundred bytes whose header announces width x height: its decode
// still holds the coefficients of the whole announced picture.
TBytes AnnouncingProgressive(int width, int height) {
  return MakeSheetJpeg({.Name = "tiny",
                        .Width = 64,
                        .Height = 48,
                        .Progressive = true,
                        .AnnouncedWidth = width,
                        .AnnouncedHeight = height});
}

constexpr long kMiB = 1024 * 1024;

// The estimate against the memory the decode really takes, whole and for the frames only, at
// 24 bits and at 8 (the two-pass quantizer's own copy of the picture).
TEST(DecodeMemoryTest, EstimateFromTheHeaderMatchesThePeak) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and adds its own";
#endif
  const TSheetRecipe recipes[] = {
      {.Name = "baseline", .Width = 2000, .Height = 1500},
      {.Name = "baseline444", .Width = 2000, .Height = 1500, .HSample = 1, .VSample = 1},
      {.Name = "progressive", .Width = 2000, .Height = 1500, .Progressive = true},
      {.Name = "progressive444",
       .Width = 2000,
       .Height = 1500,
       .HSample = 1,
       .VSample = 1,
       .Progressive = true},
      {.Name = "grayprogressive",
       .Width = 2000,
       .Height = 1500,
       .Grayscale = true,
       .Progressive = true},
  };
  TTestFolder folder;
  for (const TSheetRecipe& recipe : recipes) {
    const std::string file = folder / (recipe.Name + ".jpg");
    WriteFileBytes(file, MakeSheetJpeg(recipe));
    for (const bool whole : {true, false}) {
      for (const int bits : {24, 8}) {
        SCOPED_TRACE(recipe.Name + (whole ? " whole " : " frames ") + std::to_string(bits));
        const TMeasured child = Measured([&] {
          TJPEGImage image;
          image.LoadFromFile(file);
          const TSheetRect frames = FramesRect(LayoutForWidth(image.Width()));
          std::uint64_t estimate = 0;
          if (whole) {
            estimate = image.DecodeMemory(bits);
            TBitmap bitmap;
            image.DecodeTo(bitmap, bits);
          } else {
            estimate = SheetPartMemory(image, frames, bits);
            DecodeSheetPart(image, frames, bits);
          }
          return std::to_string(estimate / 1024);
        });
        const long estimate = std::stol(child.Text), peak = child.PeakGrowthKiB;
        // Never short by more than libjpeg's small allocations, never more than twice over.
        EXPECT_LE(peak, estimate + 1024);
        EXPECT_LE(estimate, 2 * peak + 2048);
      }
    }
  }
}

// Sheets that each need about 60 MiB: under a limit of 100 MB they run one at a time whatever -j
// is, and the batch's peak stays below the limit; with room for all they run together.
TEST(MemoryBudgetTest, ABatchStaysWithinItsLimit) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and adds its own";
#endif
  TTestFolder folder;
  const std::vector<std::uint8_t> sheet = AnnouncingProgressive(5000, 4000);
  // More jobs than processors: the run leaves the heap's thresholds alone (a few jobs keep freed
  // blocks for reuse), and so does this process, whatever a run before in it set.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
  std::vector<std::string> args = {"-j", "64", "-o", folder.Path()};
  for (int i = 0; i < 4; ++i) {
    args.push_back(folder / ("sheet" + std::to_string(i) + ".jpg"));
    WriteFileBytes(args.back(), sheet);
  }
  TJPEGImage image;
  image.LoadFromFile(args.back());
  const std::uint64_t need = SheetPartMemory(image, FramesRect(SmallLayout), DeepDisplayBits);
  ASSERT_GT(need, 55 * kMiB);
  ASSERT_LT(need, 70 * kMiB);

  for (const long limit : {100 * kMiB, 1024 * kMiB}) {
    std::vector<std::string> limited = args;
    limited.insert(limited.begin(), "--memory=" + std::to_string(limit / kMiB) + "M");
    const TMeasured child = Measured([&] { return RunCommand(limited); });
    EXPECT_EQ(child.Text.rfind("0 ", 0), 0u) << child.Text;  // warnings only: the data is cut
    if (limit < 2 * long(need)) {
      EXPECT_LE(child.PeakGrowthKiB * 1024, limit);
    } else {
      EXPECT_GT(child.PeakGrowthKiB * 1024, 100 * kMiB);  // the test can tell
    }
  }
}

// A file of a few hundred bytes announcing 10000 x 10000 would take some 290 MB; under a limit of
// 256 MB it is refused with both sizes before anything is decoded. A header beyond what the
// program decodes at all is refused for its size.
TEST(MemoryBudgetTest, ASheetAloneOverTheLimitIsRefusedWithItsNeed) {
  TTestFolder folder;
  const std::string huge = folder / "huge.jpg";
  WriteFileBytes(huge, AnnouncingProgressive(10000, 10000));
  const TMeasured child = Measured([&] {
    return RunCommand({"--memory", "256M", "-o", folder.Path(), huge});
  });
  // The coefficients alone: 1250 x 1250 luma and twice 625 x 625 chroma blocks of 128 bytes.
  const std::string prefix =
      "1 kinoquad-export: " + huge + ": not enough memory to read the picture (";
  ASSERT_EQ(child.Text.rfind(prefix, 0), 0u) << child.Text;
  const int needMiB = std::stoi(child.Text.substr(prefix.size()));
  EXPECT_GE(needMiB, 300'000'000 / kMiB);
  EXPECT_LE(needMiB, 300);
  EXPECT_EQ(child.Text.substr(child.Text.find(" MB needed")), " MB needed, limit 256 MB)\n");
  EXPECT_LT(child.PeakGrowthKiB, 16 * 1024);

  const std::string tooLarge = KINOQ_FUZZ_SOURCE "/corpus/huge-header.jpg";
  const TMeasured large = Measured([&] { return RunCommand({"-o", folder.Path(), tooLarge}); });
  EXPECT_EQ(large.Text,
            "1 kinoquad-export: " + tooLarge + ": the picture is too large (60000 × 60000)\n");
  EXPECT_LT(large.PeakGrowthKiB, 16 * 1024);
}

TEST(MemoryBudgetTest, RefusalGivesBothSizes) {
  try {
    CheckMemoryNeed(300'000'000, 256 * kMiB);
    ADD_FAILURE() << "not refused";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), "画像を読むにはメモリが足りません (287 MB 必要、上限 256 MB)");
  }
  EXPECT_NO_THROW(CheckMemoryNeed(256 * kMiB, 256 * kMiB));
  EXPECT_EQ(MemoryText(12ull << 30), "12.0 GB");
  EXPECT_EQ(MemoryText(1), "1 MB");
}

TEST(MemoryBudgetTest, MemoryOptionTakesSizesInBinaryUnits) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"512M", 512ull << 20},
      {"2G", 2ull << 30},
      {"1500k", 1500ull << 10},
      {"1048576", 1048576},
      {"1t", 1ull << 40},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"0", std::nullopt},
      {"12X", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"2GB", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"99999999999T", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMemorySize(c.text), c.bytes) << c.text;

  EXPECT_EQ(ParseArguments({"--memory", "512M", "a.jpg"}).Memory, 512ull << 20);
  EXPECT_EQ(ParseArguments({"a.jpg", "--memory=2G"}).Memory, 2ull << 30);
  EXPECT_EQ(ParseArguments({"a.jpg"}).Memory, 0u);
  EXPECT_THROW(ParseArguments({"a.jpg", "--memory"}), EUsageError);
  EXPECT_THROW(ParseArguments({"--memory=lots", "a.jpg"}), EUsageError);
}

}  // namespace
