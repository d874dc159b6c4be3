#include "FrameExport.h"

#include <stdexcept>

#include "picture/FrameFile.h"
#include "picture/SafeFile.h"

namespace {

// Kinoq01.bmp ... Kinoq16.bmp, each written as soon as it is cut.
class TBmpFrameFiles : public TFrameWriter {
 public:
  explicit TBmpFrameFiles(const std::string& folder) : folder_(folder) {}
  void Frame(int index, const TBitmap& frame) override {
    SaveFrameFile(frame, FramePath(folder_, index + 1));
  }

 private:
  const std::string& folder_;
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
                 TExportFormat format, const TAnimationSettings&, const TFrameHook& beforeFrame) {
  if (format != TExportFormat::Bmp) throw std::logic_error("WriteExport: format not built yet");
  WriteFrames(sheet, layout, folder, beforeFrame);
}

void WriteFrames(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 const TFrameHook& beforeFrame) {
  RemoveStaleTemporaryFiles(folder);
  TBmpFrameFiles files(folder);
  ExportFrames(sheet, layout, files, beforeFrame);
}
