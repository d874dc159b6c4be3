#include "FrameFiles.h"

#include "FrameExport.h"
#include "picture/FrameFile.h"

namespace {

class TFrameBytes : public TFrameWriter {
 public:
  void Frame(int index, const TBitmap& frame) override {
    Files.resize(static_cast<std::size_t>(index) + 1);
    Files[static_cast<std::size_t>(index)] = EncodeFrameFile(frame);
  }
  std::vector<TBytes> Files;
};

}  // namespace

std::vector<TBytes> ExpectedFrameFiles(const TBitmap& sheet, const TSheetLayout& layout) {
  TFrameBytes files;
  ExportFrames(sheet, layout, files);
  return std::move(files.Files);
}
