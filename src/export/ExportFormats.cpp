#include "export/ExportFormats.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "picture/FrameFile.h"

namespace {

// The smallest lossy WebP whose worst frame keeps 38 dB on every photo-like sheet measured
// (worst frame at quality 88 / 90): the test sheets of 640 x 480, 37.51 / 38.15 dB (47,476 /
// 53,980 bytes), and 1280 x 1024, 38.10 / 38.68 dB; the benchmark's, 38.35 dB and 38.93 dB at 88.
constexpr int kSharingWebpQuality = 90;

// A frame file's bytes, which are all its encoder holds: with the frame and the heap's slack
// (ExportMemory), bench/export_memory measured 0 to 25 % less from 288 x 216 to 4000 x 3000.
std::uint64_t FrameFileMemory(int width, int height, int, const TAnimationSettings&) {
  return FrameFileSize(width, height);
}

constexpr TFormatInfo kFormats[] = {
    {TExportFormat::Bmp,
     "bmp",
     "bmp",
     "BMP",
     TFrameEncoder{EncodeFrameFile},
     FrameFileMemory,
     -1,
     {},
     true,
     true},
    {TExportFormat::Png, "png", "png", "PNG", TFrameEncoder{EncodePng}, PngMemory},
    {TExportFormat::Gif, "gif", "gif", "GIF", TAnimationEncoder{EncodeGif}, GifMemory},
    {TExportFormat::Webp, "webp", "webp", "WebP", TAnimationEncoder{EncodeWebp}, WebpMemory,
     kSharingWebpQuality},
    {TExportFormat::Mp4, "mp4", "mp4", "MP4", TAnimationEncoder{EncodeMp4}, Mp4Memory},
    {TExportFormat::Apng, "apng", "png", "APNG", TAnimationEncoder{EncodeApng}, ApngMemory, -1,
     "apng"},
};

// Row i is format i: FormatInfo indexes the table.
consteval bool EveryFormatInItsRow() {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<std::size_t>(kFormats[i].Format) != i) return false;
  }
  return std::size(kFormats) == static_cast<std::size_t>(TExportFormat::Apng) + 1;
}
static_assert(EveryFormatInItsRow(), "kFormats: one row per TExportFormat, in its order");

}  // namespace

std::span<const TFormatInfo> ExportFormats() {
  return kFormats;
}

const TFormatInfo& FormatInfo(TExportFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

const TFormatInfo* FindFormat(std::string_view name) {
  for (const TFormatInfo& format : kFormats) {
    if (format.Name == name) return &format;
  }
  return nullptr;
}

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

const TFormatInfo* AnimationOfFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return nullptr;
  }
  const std::string_view extension = name.substr(dot + 1);
  for (const TFormatInfo& format : kFormats) {
    if (!format.Animation()) continue;
    if (SameLetters(extension, format.Extension) ||
        (!format.FileExtension.empty() && SameLetters(extension, format.FileExtension))) {
      return &format;
    }
  }
  return nullptr;
}
