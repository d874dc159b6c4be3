// What an export holds beyond the decoded sheet, measured: the growth of the process's peak
// address space (VmPeak) and peak resident memory (VmHWM) while WriteExport writes one sheet's
// files, against ExportMemory's estimate. One measurement per process, so that the peaks are
// its own.
//   export_memory FORMAT FRAME_WIDTH FRAME_HEIGHT [photo|colours|exact|noise] [bounce] [QUALITY]
//                 [SCALE]
// (bounce: "bounce" or "-"; QUALITY -1 for lossless; SCALE the frames' enlargement, --scale.)
// photo: smooth gradients with noise that move from frame to frame (every pixel changes);
// colours: up to 8,192 colours (the most GIF gives one palette); exact: at most 256; noise: random
// pixels, the largest files.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ProcSrc.h"
#include "export/ExportFormats.h"
#include "export/FrameExport.h"
#include "picture/Bitmap.h"
#include "process/HeapTuning.h"

namespace {

// A field of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string name; status >> name;) {
    if (name == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// A sheet of four by four cells of the frame's size, each frame its own picture of kind.
TBitmap Sheet(int width, int height, const std::string& kind) {
  TBitmap sheet(4 * width, 4 * height, TPixelFormat::pf24bit);
  std::mt19937 random(1);
  for (int y = 0; y < sheet.Height(); ++y) {
    std::uint8_t* p = sheet.ScanLine(y);
    const int frame = (y / height) * 4, fy = y % height;
    for (int x = 0; x < sheet.Width(); ++x, p += 3) {
      const int f = frame + x / width, fx = x % width;
      const unsigned noise = random();
      int r = (fx * 255 / width + 7 * f) & 255, g = (fy * 255 / height + 5 * f) & 255,
          b = ((fx + fy) * 127 / (width + height) + 11 * f) & 255;
      if (kind == "photo") {
        r = (r + int(noise & 7)) & 255;
        g = (g + int(noise >> 3 & 7)) & 255;
        b = (b + int(noise >> 6 & 7)) & 255;
      } else if (kind == "colours") {
        r &= 0xF8;
        g &= 0xF8;
        b &= 0xE0;
      } else if (kind == "exact") {
        r &= 0xC0;
        g &= 0xE0;
        b &= 0xC0;
      } else {
        r = int(noise & 255);
        g = int(noise >> 8 & 255);
        b = int(noise >> 16 & 255);
      }
      p[0] = std::uint8_t(b);
      p[1] = std::uint8_t(g);
      p[2] = std::uint8_t(r);
    }
  }
  return sheet;
}

TSheetLayout Layout(int width, int height) {
  return {0, 0, width, height, width, height};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: export_memory FORMAT WIDTH HEIGHT [KIND] [bounce] [QUALITY] [SCALE]\n");
    return 2;
  }
  const TFormatInfo* format = FindFormat(argv[1]);
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const std::string kind = argc > 4 ? argv[4] : "photo";
  TAnimationSettings animation;
  animation.Bounce = argc > 5 && std::string(argv[5]) == "bounce";
  if (argc > 6) animation.Quality = std::atoi(argv[6]);
  TExportChoice choice;
  if (argc > 7) choice.Scale = std::atoi(argv[7]);
  if (!format || width <= 0 || height <= 0 || choice.Scale < 1 || choice.Scale > MaxFrameScale ||
      (format->FixedSize && choice.Scale != 1)) {
    return 2;
  }
  const std::string folder = std::filesystem::temp_directory_path() / "kinoq_export_memory";
  std::filesystem::create_directories(folder);

  KeepFreedMemoryForReuse();  // as kinoquad-export sets the heap for -j 1
  // The libraries opened and their first allocations made on a tiny sheet first.
  WriteExport(Sheet(8, 8, kind), Layout(8, 8), folder, format->Format, animation, {}, choice);
  const TBitmap sheet = Sheet(width, height, kind);
  malloc_trim(0);
  const long size = StatusKiB("VmSize:"), resident = StatusKiB("VmRSS:");
  WriteExport(sheet, Layout(width, height), folder, format->Format, animation, {}, choice);
  const long peak = StatusKiB("VmPeak:") - size, residentPeak = StatusKiB("VmHWM:") - resident;
  const std::uint64_t estimate =
      ExportMemory(format->Format, Layout(width, height), animation, choice) / 1024;
  std::printf(
      "%s %dx%d %s%s scale %d: address space +%ld KiB, resident +%ld KiB, estimate %llu KiB\n",
      argv[1], width, height, kind.c_str(), animation.Bounce ? " bounce" : "", choice.Scale, peak,
      residentPeak, static_cast<unsigned long long>(estimate));
  std::filesystem::remove_all(folder);
  return 0;
}
