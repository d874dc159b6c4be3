// The formats an export writes, one row each: what the export road, kinoquad-export's --format
// and the preview's menu know of a format.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "encoders/FrameEncode.h"
#include "picture/Bitmap.h"

// Each has its row in ExportFormats.cpp, in this order; Apng stays the last.
enum class TExportFormat { Bmp, Png, Gif, Webp, Mp4, Apng };

using TFrameEncoder = std::vector<std::uint8_t> (*)(const TBitmap& frame);
using TAnimationEncoder = std::vector<std::uint8_t> (*)(const std::vector<TBitmap>& frames,
                                                        const TAnimationSettings& settings);

// The memory an encoder takes at its peak besides the frames it is given, for `frames` frames
// of width x height played as settings say (1 for a frame file): its own state, the file's bytes
// and the copies made of them until the file is written.
using TEncoderMemory = std::uint64_t (*)(int width, int height, int frames,
                                         const TAnimationSettings& settings);

struct TFormatInfo {
  TExportFormat Format;
  std::string_view Name;       // as --format takes it
  std::string_view Extension;  // of the files written, without the dot
  std::string_view Title;      // as the windows name it
  // Sixteen frame files, Kinoq01 ... Kinoq16, each frame encoded alone; or one animation of the
  // sixteen frames, Kinoq.EXTENSION.
  std::variant<TFrameEncoder, TAnimationEncoder> Encoder;
  TEncoderMemory EncoderMemory;
  // The quality of the smaller lossy animation that the preview's menu also offers, for
  // sharing; -1 where the format has none.
  int SharingQuality = -1;
  // Another extension a file name given for the animation may carry (-o NAME.EXT), besides
  // Extension; empty: none.
  std::string_view FileExtension = {};
  // The frames keep the size the windows fix for this format's files: not enlarged (--scale).
  bool FixedSize = false;
  // Frame files written from the frame's rows where they lie in the sheet (TFrameFilePieces),
  // with no copy cut first.
  bool RowsInPlace = false;

  bool Animation() const { return std::holds_alternative<TAnimationEncoder>(Encoder); }
};

// Every format, in the order of TExportFormat (the order they are offered in).
std::span<const TFormatInfo> ExportFormats();

const TFormatInfo& FormatInfo(TExportFormat format);

// The format named name (exactly, as "png"), or nullptr.
const TFormatInfo* FindFormat(std::string_view name);

// The animation format a file name's extension names (Extension or FileExtension, in either
// case: "ball.GIF"), or nullptr when it names none.
const TFormatInfo* AnimationOfFileName(std::string_view name);

// The file name extension of format: "bmp", "png", "gif", "webp", "mp4", "png" (APNG).
inline std::string_view FormatExtension(TExportFormat format) {
  return FormatInfo(format).Extension;
}

// Whether format is one file of all the frames rather than sixteen files.
inline bool IsAnimation(TExportFormat format) {
  return FormatInfo(format).Animation();
}
