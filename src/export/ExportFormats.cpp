#include "export/ExportFormats.h"

#include <iterator>

#include "picture/FrameFile.h"

namespace {

constexpr TFormatInfo kFormats[] = {
    {TExportFormat::Bmp, "bmp", "bmp", "BMP", EncodeFrameFile, nullptr},
    {TExportFormat::Png, "png", "png", "PNG", EncodePng, nullptr},
    {TExportFormat::Gif, "gif", "gif", "GIF", nullptr, EncodeGif},
    {TExportFormat::Webp, "webp", "webp", "WebP", nullptr, EncodeWebp},
};

// Row i is format i, each with one encoder: FormatInfo indexes the table.
consteval bool EveryFormatInItsRow() {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    const TFormatInfo& row = kFormats[i];
    if (static_cast<std::size_t>(row.Format) != i) return false;
    if ((row.EncodeFrame == nullptr) == (row.EncodeAnimation == nullptr)) return false;
  }
  return std::size(kFormats) == static_cast<std::size_t>(TExportFormat::Webp) + 1;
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
