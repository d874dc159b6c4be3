#include "cli/ExportSheet.h"

#include <cerrno>
#include <optional>

#include <sys/stat.h>

#include "FrameExport.h"
#include "Messages.h"
#include "cli/MemoryBudget.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

namespace {
// Makes one folder level; an existing folder is fine.
void MakeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return;
  struct stat info {};
  if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  throw EKinoqError(FormatMessage(msg::FolderCreate, folder));
}
}  // namespace

void ExportSheet(const std::string& sheetFile, const std::string& folder, bool makeFolder,
                 TMemoryBudget* budget) {
  std::optional<TMemoryGrant> grant;
  TJPEGImage image;
  image.LoadFromFile(sheetFile, [&](const TJPEGImage& header) {
    if (!budget) return;
    const TSheetRect frames = FramesRect(LayoutForWidth(header.Width()));
    grant.emplace(*budget, SheetPartMemory(header, frames, DeepDisplayBits));
  });
  const TSheetLayout& layout = LayoutForWidth(image.Width());
  const TSheetPart part = DecodeSheetPart(image, FramesRect(layout), DeepDisplayBits);

  if (makeFolder) MakeFolder(folder);
  WriteFrames(part.Bitmap, LayoutFrom(layout, part.Left, part.Top), folder);
}
