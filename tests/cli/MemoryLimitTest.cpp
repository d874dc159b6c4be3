// The memory a sheet's decode takes is known from its header before decoding, and a batch stays
// within its --memory limit whatever -j is; a sheet that alone needs more is refused quickly.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Child.h"
#include "ProcSrc.h"
#include "TestSheets.h"
#include "cli/ExportCommand.h"
#include "cli/MemoryBudget.h"
#include "cli/Options.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

namespace {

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
        const TMeasuredRun child = RunMeasured([&] {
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
        const long estimate = std::stol(child.Result), peak = child.PeakGrowthKiB;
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
  // The heap's thresholds as they start, where kinoquad-export leaves them with more jobs than
  // processors: glibc raises them as earlier tests in this process free large blocks.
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
    const TMeasuredRun child = RunMeasured([&] { return RunCommand(limited); });
    EXPECT_EQ(child.Result.rfind("0 ", 0), 0u) << child.Result;  // warnings only: the data is cut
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
  const TMeasuredRun child = RunMeasured([&] {
    return RunCommand({"--memory", "256M", "-o", folder.Path(), huge});
  });
  // The coefficients alone: 1250 x 1250 luma and twice 625 x 625 chroma blocks of 128 bytes.
  const std::string prefix =
      "1 kinoquad-export: " + huge + ": not enough memory to read the picture (";
  ASSERT_EQ(child.Result.rfind(prefix, 0), 0u) << child.Result;
  const int needMiB = std::stoi(child.Result.substr(prefix.size()));
  EXPECT_GE(needMiB, 300'000'000 / kMiB);
  EXPECT_LE(needMiB, 300);
  // The limit as the user typed it.
  EXPECT_EQ(child.Result.substr(child.Result.find(" MB needed")), " MB needed, limit 256M)\n");
  EXPECT_LT(child.PeakGrowthKiB, 16 * 1024);

  const std::string tooLarge = KINOQ_FUZZ_SOURCE "/corpus/huge-header.jpg";
  const TMeasuredRun large = RunMeasured([&] {
    return RunCommand({"-o", folder.Path(), tooLarge});
  });
  EXPECT_EQ(large.Result,
            "1 kinoquad-export: " + tooLarge + ": the picture is too large (60000 × 60000)\n");
  EXPECT_LT(large.PeakGrowthKiB, 16 * 1024);
}

TEST(MemoryBudgetTest, RefusalGivesBothSizes) {
  try {
    CheckMemoryNeed(300'000'000, 256 * kMiB);
    ADD_FAILURE() << "not refused";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), "画像を読むには 287 MB のメモリが必要ですが、上限は 256 MB です");
  }
  EXPECT_NO_THROW(CheckMemoryNeed(256 * kMiB, 256 * kMiB));
  EXPECT_EQ(MemoryText(12ull << 30), "12.0 GB");
  EXPECT_EQ(MemoryText(1), "1 MB");
}

// A limit the user gave is told as typed, in whatever unit and case: never converted ("1K" was
// once told as "1 MB").
TEST(MemoryBudgetTest, TheLimitGivenIsToldAsGiven) {
  TTestFolder folder;
  const std::string sheet = WriteSheetJpeg(folder, {.Name = "s", .Width = 700, .Height = 500});
  for (const char* limit : {"1K", "1k", "3000", "1m"}) {
    SCOPED_TRACE(limit);
    const std::string result =
        RunCommand({"--memory=" + std::string(limit), "-o", folder / "o", sheet});
    EXPECT_EQ(result.rfind(
                  "1 kinoquad-export: " + sheet + ": not enough memory to read the picture (", 0),
              0u)
        << result;
    EXPECT_TRUE(result.ends_with(" MB needed, limit " + std::string(limit) + ")\n")) << result;
  }
  // Without --memory the limit is the system's, in the program's own words.
  EXPECT_NO_THROW(CheckMemoryNeed(1, 1, "1K"));
  try {
    CheckMemoryNeed(2 * kMiB, kMiB);
    ADD_FAILURE() << "not refused";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), "画像を読むには 2 MB のメモリが必要ですが、上限は 1 MB です");
  }
}

// The share is half of the smallest limit there is: a process limit below the machine's memory
// halves to the share.
TEST(MemoryBudgetTest, TheShareIsHalfTheProcessLimit) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than the limit";
#endif
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
    const auto shares =
        InChild([] { return true; },
                [&] {
                  const std::uint64_t unlimited = SystemMemoryLimit();
                  // Far above what this process uses, below what there is.
                  const rlim_t limit = 3ull << 30;
                  const rlimit set{limit, RLIM_INFINITY};
                  if (::setrlimit(resource, &set) != 0) return std::string();
                  return std::to_string(unlimited) + " " + std::to_string(SystemMemoryLimit());
                });
    ASSERT_TRUE(shares && !shares->empty());
    const std::uint64_t unlimited = std::stoull(*shares);
    const std::uint64_t limited = std::stoull(shares->substr(shares->find(' ') + 1));
    EXPECT_EQ(limited, std::min<std::uint64_t>(unlimited, (3ull << 30) / 2));
    EXPECT_GT(limited, 64u << 20);
  }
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
