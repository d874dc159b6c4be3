// The memory a sheet's decode takes is known from its header before decoding, and a batch stays
// within its --memory limit whatever -j is; a sheet that alone needs more is refused quickly.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <functional>
#include <random>
#include <sstream>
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
#include "export/FrameExport.h"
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

// The estimate against the memory the decode really takes, whole, for the frames' rectangle and
// for the frames alone (their cells), at 24 bits and at 8 (the two-pass quantizer's own copy of
// the picture).
TEST(SlowTimedDecodeMemoryTest, EstimateFromTheHeaderMatchesThePeak) {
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
    for (const std::string road : {"whole", "part", "cells", "rows", "stacked rows"}) {
      for (const int bits : {24, 8}) {
        SCOPED_TRACE(recipe.Name + " " + road + " " + std::to_string(bits));
        const TMeasuredRun child = RunMeasured([&] {
          TJPEGImage image;
          image.LoadFromFile(file);
          const TSheetLayout& layout = LayoutForWidth(image.Width());
          std::uint64_t estimate = 0;
          if (road == "whole") {
            estimate = image.DecodeMemory(bits);
            TBitmap bitmap;
            image.DecodeTo(bitmap, bits);
          } else if (road == "part") {
            estimate = SheetPartMemory(image, FramesRect(layout), bits);
            DecodeSheetPart(image, FramesRect(layout), bits);
          } else if (road == "cells") {
            estimate = SheetCellsMemory(image, FrameCells(layout), bits);
            DecodeSheetCells(image, FrameCells(layout), bits);
          } else {
            estimate = SheetCellRowsMemory(image, FrameCells(layout), bits);
            DecodeSheetCellRows(
                image, FrameCells(layout), bits,
                road == "rows" ? TCellsOrder::SideBySide : TCellsOrder::StackedUpsideDown,
                [](int, const TBitmap&) {});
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

// A sheet of four by four cells of width x height: random pixels (the largest files, and the most
// every encoder was seen to hold), or pixels of `colours` random colours.
TBitmap RandomSheet(int width, int height, int colours = 0) {
  TBitmap sheet(4 * width, 4 * height, TPixelFormat::pf24bit);
  std::mt19937 random(7);
  std::vector<std::uint32_t> palette(static_cast<std::size_t>(colours));
  for (std::uint32_t& colour : palette) colour = random();
  for (int y = 0; y < sheet.Height(); ++y) {
    std::uint8_t* p = sheet.ScanLine(y);
    for (int x = 0; x < sheet.Width(); ++x, p += 3) {
      const std::uint32_t colour = colours > 0 ? palette[random() % palette.size()] : random();
      p[0] = static_cast<std::uint8_t>(colour);
      p[1] = static_cast<std::uint8_t>(colour >> 8);
      p[2] = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  return sheet;
}

// The export's estimate against what WriteExport takes besides the sheet, at the frame sizes of
// both layouts, in every format: it runs under an address-space limit of its estimate beyond the
// process's size, and the estimate is never more than three times its peak resident memory and
// 2 MB. Random pixels, and for GIF 8,000 colours (one palette for all the frames, which
// libimagequant once made in an 85 MB table); enlarged (--scale) and of a longer list of frames
// (--frames) too.
TEST(SlowTimedExportMemoryTest, AnExportRunsWithinItsEstimate) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space and adds its own memory";
#endif
  const struct {
    const char* name;
    TExportFormat format;
    TAnimationSettings animation;
    int colours;
    TExportChoice choice = {};
  } cases[] = {
      {"bmp", TExportFormat::Bmp, {}, 0},
      {"png", TExportFormat::Png, {}, 0},
      {"gif", TExportFormat::Gif, {}, 0},
      {"gif bounce", TExportFormat::Gif, {.Bounce = true}, 0},
      {"gif 8000 colours", TExportFormat::Gif, {}, 8000},
      {"webp", TExportFormat::Webp, {}, 0},
      {"webp bounce", TExportFormat::Webp, {.Bounce = true}, 0},
      {"webp 100", TExportFormat::Webp, {.Quality = 100}, 0},
      {"webp 90 bounce", TExportFormat::Webp, {.Quality = 90, .Bounce = true}, 0},
      {"mp4", TExportFormat::Mp4, {}, 0},
      {"mp4 bounce, 3 runs", TExportFormat::Mp4, {.Loops = 3, .Bounce = true}, 0},
      {"apng", TExportFormat::Apng, {}, 0},
      {"apng bounce", TExportFormat::Apng, {.Bounce = true}, 0},
      // The encoders' memory is asked for the enlarged size as if its pixels were random: blocks
      // of a pixel compress better, so at 8 a PNG's estimate is 3.8 times its peak (2304 x 1728).
      {"png scale 2", TExportFormat::Png, {}, 0, {.Scale = 2}},
      {"gif scale 3", TExportFormat::Gif, {}, 0, {.Frames = {0, 5, 10, 15}, .Scale = 3}},
      {"webp scale 2, 24 frames bounce",
       TExportFormat::Webp,
       {.Bounce = true},
       0,
       {.Frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        .Scale = 2}},
  };
  TTestFolder folder;
  for (const auto& c : cases) {  // the libraries opened first, as a batch has them
    WriteExport(RandomSheet(8, 8), {0, 0, 8, 8, 8, 8}, folder.Path(), c.format, c.animation, {},
                c.choice);
  }
  for (const TSheetLayout& frames : {SmallLayout, LargeLayout}) {
    const int width = frames.FrameWidth, height = frames.FrameHeight;
    const TSheetLayout layout{0, 0, width, height, width, height};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + " x " +
                   std::to_string(height));
      const TBitmap sheet = RandomSheet(width, height, c.colours);
      const std::uint64_t estimate = ExportMemory(c.format, layout, c.animation, c.choice);
      const auto exportSheet = [&] {
        try {
          WriteExport(sheet, layout, folder.Path(), c.format, c.animation, {}, c.choice);
          return std::string("written");
        } catch (...) {
          return ErrorMessage(std::current_exception());
        }
      };
      const auto limited = InChild([&] { return LimitAddressSpaceGrowth(estimate); }, exportSheet);
      ASSERT_TRUE(limited);
      EXPECT_EQ(*limited, "written");
      const TMeasuredRun run = RunMeasured(exportSheet);
      EXPECT_LE(estimate / 1024, 3 * std::uint64_t(run.PeakGrowthKiB) + 2048);
    }
  }
}

// Sheets that each need about 60 MiB: under a limit of 100 MB they run one at a time whatever -j
// is, and the batch's peak stays below the limit; with room for all they run together.
TEST(TimedMemoryBudgetTest, ABatchStaysWithinItsLimit) {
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
TEST(TimedMemoryBudgetTest, ASheetAloneOverTheLimitIsRefusedWithItsNeed) {
  TTestFolder folder;
  const std::string huge = folder / "huge.jpg";
  WriteFileBytes(huge, AnnouncingProgressive(10000, 10000));
  const TMeasuredRun child = RunMeasured([&] {
    return RunCommand({"--memory", "256M", "-o", folder.Path(), huge});
  });
  // The coefficients alone: 1250 x 1250 luma and twice 625 x 625 chroma blocks of 128 bytes.
  const std::string prefix =
      "1 kinoquad-export: " + huge + ": not enough memory to export the picture to BMP (";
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

// Both sizes as exact as they are given: a limit the user gave is told as typed, the need in its
// unit; without one, the need is rounded up and the limit down, each to three figures. The need
// always reads as the larger ("2 MB needed, limit 2 MB" was told of 1.53 MB against 1.46 MB).
// A sheet's need counts the frames its animation keeps, enlarged, and the encoder's memory at
// the enlarged size; frame files the cut frame and its enlargement.
TEST(MemoryBudgetTest, TheNeedCountsTheFramesKeptAndTheirScale) {
  const TSheetLayout& layout = LargeLayout;
  const std::uint64_t frame =
      TBitmap::ImageSize(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  for (const TExportFormat format : {TExportFormat::Gif, TExportFormat::Webp}) {
    SCOPED_TRACE(std::string(FormatInfo(format).Name));
    const TEncoderMemory encoder = FormatInfo(format).EncoderMemory;
    const std::uint64_t every = ExportMemory(format, layout);
    TExportChoice twice;
    twice.Frames.insert(twice.Frames.end(), EveryFrame.begin(), EveryFrame.end());
    EXPECT_GE(ExportMemory(format, layout, {}, twice),
              every + 16 * frame +
                  (encoder(layout.FrameWidth, layout.FrameHeight, 32, {}) -
                   encoder(layout.FrameWidth, layout.FrameHeight, 16, {})));
    // Forwards and back: 2 x 4 - 2 frames of a list of four.
    EXPECT_EQ(ExportMemory(format, layout, {.Bounce = true}, {.Frames = {0, 1, 2, 3}}) -
                  ExportMemory(format, layout, {}, {.Frames = {0, 1, 2, 3}}),
              2 * frame + encoder(layout.FrameWidth, layout.FrameHeight, 6, {.Bounce = true}) -
                  encoder(layout.FrameWidth, layout.FrameHeight, 4, {}));
    const std::uint64_t scaled = ExportMemory(format, layout, {}, {.Scale = 3});
    EXPECT_GE(scaled,
              16 * 9 * frame + encoder(3 * layout.FrameWidth, 3 * layout.FrameHeight, 16, {}));
    EXPECT_EQ(SheetExportNeed(1000, format, layout, {}, {.Scale = 3}).Bytes, 1000 + scaled);
  }
  const std::uint64_t png = ExportMemory(TExportFormat::Png, layout);
  EXPECT_GE(ExportMemory(TExportFormat::Png, layout, {}, {.Scale = 8}), png + 64 * frame);
}

TEST(MemoryBudgetTest, RefusalGivesBothSizesAsExactAsTheyAreGiven) {
  const struct {
    std::uint64_t need, limit;
    const char* given;
    const char* text;
  } cases[] = {
      {1'600'000, 1'536'000, "", "1.53 MB のメモリが必要ですが、上限は 1.46 MB"},
      {1'600'000, 1'536'000, "1500K", "1,563 KB のメモリが必要ですが、上限は 1500K"},
      {1'600'000, 1'536'000, "1500k", "1,563 KB のメモリが必要ですが、上限は 1500k"},
      {1'600'000, 1, "1", "1,600,000 bytes のメモリが必要ですが、上限は 1"},
      {1'600'000, 1'048'576, "1m", "1.53 MB のメモリが必要ですが、上限は 1m"},
      {2 * kMiB + 1, 2 * kMiB, "", "2.01 MB のメモリが必要ですが、上限は 2 MB"},
      {300'000'000, 256 * kMiB, "", "287 MB のメモリが必要ですが、上限は 256 MB"},
      {(3ull << 30) + 1, 3ull << 30, "3G", "3.01 GB のメモリが必要ですが、上限は 3G"},
      {12ull << 30, 11ull << 30, "", "12 GB のメモリが必要ですが、上限は 11 GB"},
      {1025, 1024, "", "1.01 KB のメモリが必要ですが、上限は 1 KB"},
      {1025, 1000, "", "1.01 KB のメモリが必要ですが、上限は 1,000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      CheckMemoryNeed(c.need, c.limit, c.given);
      ADD_FAILURE() << "not refused";
    } catch (const EKinoqError& e) {
      EXPECT_EQ(e.what(), "画像を読むには " + std::string(c.text) + " です");
    }
    EXPECT_NO_THROW(CheckMemoryNeed(c.limit, c.limit, c.given));
  }
  // An export's refusal names it.
  try {
    CheckMemoryNeed({2 * kMiB + 1, "GIF"}, 2 * kMiB);
    ADD_FAILURE() << "not refused";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(),
                 "画像を GIF に書き出すには 2.01 MB のメモリが必要ですが、上限は 2 MB です");
  }
  EXPECT_EQ(MemoryText(1), "1 byte");
  EXPECT_EQ(MemoryText(1536), "1.5 KB");
  EXPECT_EQ(MemoryText(100 * kMiB - 1, TRounding::Down), "99.9 MB");
  EXPECT_EQ(MemoryText(100 * kMiB - 1, TRounding::Up), "100 MB");
}

// The command line's refusal, with the limit as typed in whatever unit and case, the need in the
// same unit.
TEST(MemoryBudgetTest, TheLimitGivenIsToldAsGiven) {
  TTestFolder folder;
  const std::string sheet = WriteSheetJpeg(folder, {.Name = "s"});
  const std::string prefix =
      "1 kinoquad-export: " + sheet + ": not enough memory to export the picture to BMP (";
  const struct {
    const char* limit;
    const char* unit;
  } cases[] = {{"1500K", " KB"}, {"1k", " KB"}, {"3000", " bytes"}, {"1m", " MB"}, {"1", " bytes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::string result =
        RunCommand({"--memory=" + std::string(c.limit), "-o", folder / "o", sheet});
    ASSERT_EQ(result.rfind(prefix, 0), 0u) << result;
    const std::string ending = std::string(c.unit) + " needed, limit " + c.limit + ")\n";
    ASSERT_TRUE(result.ends_with(ending)) << result;
    // The need, in the limit's unit, above the limit's figure.
    std::string need = result.substr(prefix.size(), result.size() - prefix.size() - ending.size());
    std::erase(need, ',');
    EXPECT_GT(std::stod(need), std::stod(c.limit)) << result;
  }
}

// The share is half of the smallest limit there is: a data limit below the machine's memory
// halves to the share; under an address-space limit, half of what it leaves beyond the process
// as it is, a worker's stack and its heap arena.
TEST(MemoryBudgetTest, TheShareIsHalfTheProcessLimit) {
#ifdef KINOQ_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than the limit";
#endif
  constexpr std::uint64_t kLimit = 3ull << 30;  // far above what this process uses
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
    const auto shares = InChild([] { return true; },
                                [&] {
                                  const std::uint64_t unlimited = SystemMemoryLimit();
                                  const rlimit set{kLimit, RLIM_INFINITY};
                                  if (::setrlimit(resource, &set) != 0) return std::string();
                                  return std::to_string(unlimited) + " " +
                                         std::to_string(SystemMemoryLimit()) + " " +
                                         std::to_string(std::uint64_t(StatusKiB("VmSize:")) * 1024);
                                });
    ASSERT_TRUE(shares && !shares->empty());
    std::istringstream in(*shares);
    std::uint64_t unlimited = 0, limited = 0, size = 0;
    in >> unlimited >> limited >> size;
    if (resource == RLIMIT_DATA) {
      EXPECT_EQ(limited, std::min(unlimited, kLimit / 2));
    } else {
      const std::uint64_t worker = WorkerStackSize + HeapArenaReserve;
      EXPECT_LE(limited, std::min(unlimited, (kLimit - size) / 2));
      EXPECT_GE(limited, std::min(unlimited, (kLimit - size - worker) / 2));
    }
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
