#include "cli/ExportSheet.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "Messages.h"
#include "picture/FrameFile.h"
#include "picture/JpegImage.h"

namespace {
// Deeper than 8 bits: colour sheets decode to 24 bits, as on any display of today.
constexpr int kDisplayBits = 24;

// Makes one folder level; an existing folder is fine.
void MakeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return;
  struct stat info {};
  if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  throw EKinoqError(FormatMessage(FolderCreate, folder));
}
}  // namespace

TSheetRect FramesRect(const TSheetLayout& layout) {
  return {layout.XOffset, layout.YOffset, layout.XOffset + 3 * layout.CellWidth + layout.FrameWidth,
          layout.YOffset + 3 * layout.CellHeight + layout.FrameHeight};
}

void ExportSheet(const std::string& sheetFile, const std::string& folder, bool makeFolder) {
  TJPEGImage image;
  image.LoadFromFile(sheetFile);
  const TSheetLayout& layout = LayoutForWidth(image.Width());
  const TSheetPart part = DecodeSheetPart(image, FramesRect(layout), kDisplayBits);

  if (makeFolder) MakeFolder(folder);

  // The same layout, counted from the part's corner instead of the sheet's.
  TSheetLayout inPart = layout;
  inPart.XOffset -= part.Left;
  inPart.YOffset -= part.Top;
  // One bitmap for all sixteen: a frame that lies wholly in the part replaces every pixel. When
  // the frames reach past the sheet, each starts cleared, as a new bitmap would.
  const TSheetRect frames = FramesRect(inPart);
  const bool reachesPast =
      frames.Right > part.Bitmap.Width() || frames.Bottom > part.Bitmap.Height();
  TBitmap frame(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  for (int n = 1; n <= FrameCount; ++n) {
    if (n > 1 && reachesPast) {
      std::memset(frame.Bits(), 0, frame.Stride() * static_cast<std::size_t>(frame.Height()));
    }
    CopyFrame(n - 1, inPart, frame, part.Bitmap);
    SaveFrameFile(frame, FramePath(folder, n));
  }
}
