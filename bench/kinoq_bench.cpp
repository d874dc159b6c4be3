// The export's steps one by one (decode, CopyFrame, frame file write) and a batch of sheets on
// one or two threads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcSrc.h"
#include "TestSheets.h"
#include "cli/ExportCommand.h"
#include "cli/ExportSheet.h"
#include "export/FrameExport.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/FrameFile.h"
#include "picture/JpegImage.h"
#include "process/HeapTuning.h"
#include "process/Processors.h"

namespace {

// The sheets, made once: 0 is 1280 x 1024, 1 is 4000 x 3000 (both 4:2:0 baseline).
const TTestFolder& Folder() {
  static const TTestFolder folder;
  return folder;
}

const std::string& SheetFile(int which) {
  static const std::string files[] = {
      [] {
        const std::string f = Folder() / "large.jpg";
        WriteFileBytes(f, MakeSheetJpeg({.Name = "large", .Width = 1280, .Height = 1024}));
        return f;
      }(),
      [] {
        const std::string f = Folder() / "huge.jpg";
        WriteFileBytes(f, MakeSheetJpeg({.Name = "huge", .Width = 4000, .Height = 3000}));
        return f;
      }(),
  };
  return files[which];
}

TJPEGImage Loaded(int which) {
  TJPEGImage image;
  image.LoadFromFile(SheetFile(which));
  return image;
}

void BM_DecodeWholeSheet(benchmark::State& state) {
  const TJPEGImage image = Loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TBitmap sheet;
    image.DecodeTo(sheet, 24);
    benchmark::DoNotOptimize(sheet.Bits());
  }
}
BENCHMARK(BM_DecodeWholeSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeFramesPart(benchmark::State& state) {
  TJPEGImage image = Loaded(static_cast<int>(state.range(0)));
  const TSheetRect rect = FramesRect(LayoutForWidth(image.Width()));
  for (auto _ : state) {
    TSheetPart part = DecodeSheetPart(image, rect, 24);
    benchmark::DoNotOptimize(part.Bitmap.Bits());
  }
}
BENCHMARK(BM_DecodeFramesPart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A hostile progressive file: 4000 x 3000 gray in 494 valid scans, each coefficient on its own,
// most of them empty. Refused when its 17th scan begins; decoded whole, it took some 18 times the
// time of cjpeg's progressive file of a photo of that size.
void BM_RefuseCostlyScans(benchmark::State& state) {
  const std::string file = Folder() / "scans.jpg";
  WriteFileBytes(
      file, MakeSheetJpeg(
                {.Name = "scans", .Width = 4000, .Height = 3000, .Grayscale = true, .Scans = 494}));
  TJPEGImage image;
  image.LoadFromFile(file);
  for (auto _ : state) {
    TBitmap sheet;
    try {
      image.DecodeTo(sheet, 24);
      state.SkipWithError("decoded");
    } catch (const EKinoqError&) {
    }
  }
}
BENCHMARK(BM_RefuseCostlyScans)->Unit(benchmark::kMillisecond);

void BM_CopySixteenFrames(benchmark::State& state) {
  TBitmap sheet;
  Loaded(0).DecodeTo(sheet, 24);
  for (auto _ : state) {
    for (int i = 0; i < FrameCount; ++i) {
      TBitmap frame(LargeLayout.FrameWidth, LargeLayout.FrameHeight, TPixelFormat::pf24bit);
      CopyFrame(i, LargeLayout, frame, sheet);
      benchmark::DoNotOptimize(frame.Bits());
    }
  }
}
BENCHMARK(BM_CopySixteenFrames)->Unit(benchmark::kMicrosecond);

void BM_WriteSixteenFrameFiles(benchmark::State& state) {
  const TBitmap frame(LargeLayout.FrameWidth, LargeLayout.FrameHeight, TPixelFormat::pf24bit);
  const std::string out = Folder().Path();
  for (auto _ : state) {
    for (int n = 1; n <= FrameCount; ++n)
      WriteFrameBytes(EncodeFrameFile(frame), FramePath(out, n));
  }
}
BENCHMARK(BM_WriteSixteenFrameFiles)->Unit(benchmark::kMicrosecond);

// 100 sheets of 1280 x 1024 through the whole program, with -j as the argument.
void BM_Batch100Sheets(benchmark::State& state) {
  static const std::vector<std::string> sheets = [] {
    std::vector<std::string> files;
    std::filesystem::create_directory(Folder() / "batch");
    for (int i = 0; i < 100; ++i) {
      files.push_back(Folder() / ("batch/sheet" + std::to_string(i) + ".jpg"));
      std::filesystem::copy_file(SheetFile(0), files.back(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return files;
  }();
  std::vector<std::string> args = {"-j", std::to_string(state.range(0)), "-o",
                                   Folder() / "batch_out"};
  std::filesystem::create_directory(Folder() / "batch_out");
  args.insert(args.end(), sheets.begin(), sheets.end());
  // The heap as kinoquad-export's main sets it for as many jobs as processors or fewer.
  if (state.range(0) <= ProcessorCount()) KeepFreedMemoryForReuse();
  for (auto _ : state) {
    const TTextSink ignore = [](std::string_view) { return true; };
    if (RunExportCommand(args, ignore, ignore, false) != ExitWritten) state.SkipWithError("failed");
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Batch100Sheets)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
