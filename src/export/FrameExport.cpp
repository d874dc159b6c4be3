#include "export/FrameExport.h"

#include <stdexcept>
#include <variant>

#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "files/TemporaryNames.h"
#include "picture/FrameFile.h"

namespace {

// What the heap takes beyond the blocks asked of it: it grows by 128 KiB more than it needs.
constexpr std::uint64_t kHeapSlack = 256 << 10;

// Kinoq01 ... Kinoq16, each written as soon as it is cut; the sixteen share the folder and the
// temporary names' parts (TFileReplacer).
class TFrameFiles : public TFrameWriter {
 public:
  TFrameFiles(const std::string& folder, const TFormatInfo& format)
      : folder_(folder), format_(format) {}
  void Frame(int index, const TBitmap& frame) override {
    const std::vector<std::uint8_t> file = std::get<TFrameEncoder>(format_.Encoder)(frame);
    files_.Replace(FramePath(folder_, index + 1, format_.Extension), file.data(), file.size());
  }

 private:
  const std::string& folder_;
  const TFormatInfo& format_;
  TFileReplacer files_;
};

// The sixteen frames kept, in order, for one animation.
class TAnimationFrames : public TFrameWriter {
 public:
  TAnimationFrames(std::vector<TBitmap>& frames, const TAnimationSettings& animation)
      : frames_(frames) {
    frames_.reserve(static_cast<std::size_t>(AnimationFrames(animation)));  // and the way back
  }
  void Frame(int, const TBitmap& frame) override { frames_.push_back(frame); }

 private:
  std::vector<TBitmap>& frames_;
};

}  // namespace

void ExportFrames(const TBitmap& sheet, const TSheetLayout& layout, TFrameWriter& writer,
                  const TFrameHook& beforeFrame) {
  // One bitmap serves all sixteen: a frame that lies wholly on the sheet replaces every pixel of
  // it, so it needs clearing between frames only when the frames reach past the sheet's edge.
  // Nor clearing before the first, then: every pixel of it is copied.
  const bool reachesPast = !FramesRect(layout).Within(sheet.Width(), sheet.Height());
  TBitmap frame;
  if (reachesPast) {
    frame.Assign(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  } else {
    frame.AssignUncleared(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  }
  for (int index = 0; index < FrameCount; ++index) {
    if (beforeFrame) beforeFrame(index);
    if (index > 0 && reachesPast) frame.Clear();
    CopyFrame(index, layout, frame, sheet);
    writer.Frame(index, frame);
  }
  writer.Finish();
}

void WriteExport(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 TExportFormat format, const TAnimationSettings& animation,
                 const TFrameHook& beforeFrame) {
  // What an earlier run killed mid-write left behind goes first.
  RemoveStaleTemporaryFiles(folder, ExportFileNames());
  const TFormatInfo& info = FormatInfo(format);
  if (info.Animation()) {
    WriteAnimation(sheet, layout, AnimationPath(folder, info.Extension), format, animation,
                   beforeFrame);
    return;
  }
  TFrameFiles files(folder, info);
  ExportFrames(sheet, layout, files, beforeFrame);
}

std::vector<std::uint8_t> EncodeAnimation(const TBitmap& sheet, const TSheetLayout& layout,
                                          TExportFormat format, const TAnimationSettings& animation,
                                          const TFrameHook& beforeFrame) {
  const TFormatInfo& info = FormatInfo(format);
  if (!info.Animation()) throw std::invalid_argument("EncodeAnimation: not an animation");
  CheckAnimationSettings(animation);  // before the frames are cut
  std::vector<TBitmap> frames;
  TAnimationFrames keep(frames, animation);
  ExportFrames(sheet, layout, keep, beforeFrame);
  // Forwards and back: 15 ... 2 follow 16, and the loop starts again at 1.
  if (animation.Bounce) {
    for (int index = FrameCount - 2; index >= 1; --index) frames.push_back(frames[index]);
  }
  return std::get<TAnimationEncoder>(info.Encoder)(frames, animation);
}

int AnimationFrames(const TAnimationSettings& animation) {
  return animation.Bounce ? 2 * FrameCount - 2 : FrameCount;
}

std::uint64_t ExportMemory(TExportFormat format, const TSheetLayout& layout,
                           const TAnimationSettings& animation) {
  const TFormatInfo& info = FormatInfo(format);
  const int width = layout.FrameWidth, height = layout.FrameHeight;
  // The frame ExportFrames cuts into, or every frame an animation keeps (the one cut into is
  // freed before they are encoded).
  const int frames = info.Animation() ? AnimationFrames(animation) : 1;
  return TBitmap::ImageSize(width, height, TPixelFormat::pf24bit) * frames +
         info.EncoderMemory(width, height, frames, animation) + kHeapSlack;
}

TMemoryNeed SheetExportNeed(std::uint64_t sheetBytes, TExportFormat format,
                            const TSheetLayout& layout, const TAnimationSettings& animation) {
  return {sheetBytes + ExportMemory(format, layout, animation),
          std::string(FormatInfo(format).Title)};
}

void WriteAnimation(const TBitmap& sheet, const TSheetLayout& layout, const std::string& path,
                    TExportFormat format, const TAnimationSettings& animation,
                    const TFrameHook& beforeFrame) {
  WriteFrameBytes(EncodeAnimation(sheet, layout, format, animation, beforeFrame), path);
}

void WriteFrames(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 const TFrameHook& beforeFrame) {
  WriteExport(sheet, layout, folder, TExportFormat::Bmp, {}, beforeFrame);
}

void WriteFrameBytes(const std::vector<std::uint8_t>& file, const std::string& path) {
  ReplaceFileContents(path, file.data(), file.size());
}
