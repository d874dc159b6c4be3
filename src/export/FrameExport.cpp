#include "export/FrameExport.h"

#include <stdexcept>
#include <variant>

#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "files/TemporaryNames.h"
#include "picture/FrameFile.h"

namespace {

// Kinoq01 ... Kinoq16, each written as soon as it is cut.
class TFrameFiles : public TFrameWriter {
 public:
  TFrameFiles(const std::string& folder, const TFormatInfo& format)
      : folder_(folder), format_(format) {}
  void Frame(int index, const TBitmap& frame) override {
    WriteFrameBytes(std::get<TFrameEncoder>(format_.Encoder)(frame),
                    FramePath(folder_, index + 1, format_.Extension));
  }

 private:
  const std::string& folder_;
  const TFormatInfo& format_;
};

// The sixteen frames kept until the last one is in, then encoded and written as one file.
class TAnimationFile : public TFrameWriter {
 public:
  TAnimationFile(const std::string& path, const TFormatInfo& format,
                 const TAnimationSettings& settings)
      : path_(path), format_(format), settings_(settings) {
    frames_.reserve(FrameCount);
  }
  void Frame(int, const TBitmap& frame) override { frames_.push_back(frame); }
  void Finish() override {
    WriteFrameBytes(std::get<TAnimationEncoder>(format_.Encoder)(frames_, settings_), path_);
  }

 private:
  const std::string& path_;
  const TFormatInfo& format_;
  const TAnimationSettings& settings_;
  std::vector<TBitmap> frames_;
};

}  // namespace

void ExportFrames(const TBitmap& sheet, const TSheetLayout& layout, TFrameWriter& writer,
                  const TFrameHook& beforeFrame) {
  // One bitmap serves all sixteen: a frame that lies wholly on the sheet replaces every pixel of
  // it, so it needs clearing between frames only when the frames reach past the sheet's edge.
  const TSheetRect frames = FramesRect(layout);
  const bool reachesPast = frames.Left < 0 || frames.Top < 0 || frames.Right > sheet.Width() ||
                           frames.Bottom > sheet.Height();
  TBitmap frame(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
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
  RemoveStaleTemporaryFiles(folder, FileNamePrefix);
  const TFormatInfo& info = FormatInfo(format);
  if (info.Animation()) {
    WriteAnimation(sheet, layout, AnimationPath(folder, info.Extension), format, animation,
                   beforeFrame);
    return;
  }
  TFrameFiles files(folder, info);
  ExportFrames(sheet, layout, files, beforeFrame);
}

void WriteAnimation(const TBitmap& sheet, const TSheetLayout& layout, const std::string& path,
                    TExportFormat format, const TAnimationSettings& animation,
                    const TFrameHook& beforeFrame) {
  const TFormatInfo& info = FormatInfo(format);
  if (!info.Animation()) throw std::invalid_argument("WriteAnimation: not an animation");
  CheckAnimationSettings(animation);  // before the frames are cut
  TAnimationFile file(path, info, animation);
  ExportFrames(sheet, layout, file, beforeFrame);
}

void WriteFrames(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 const TFrameHook& beforeFrame) {
  WriteExport(sheet, layout, folder, TExportFormat::Bmp, {}, beforeFrame);
}

void WriteFrameBytes(const std::vector<std::uint8_t>& file, const std::string& path) {
  ReplaceFileContents(path, file.data(), file.size());
}
