#include "cli/ExportSheet.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/MemoryBudget.h"
#include "files/SafeFile.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

TSheetWarnings ExportSheet(const std::string& sheet, const std::string& folder,
                           const TExportSettings& settings, TMemoryBudget* budget,
                           const TFolderReady& folderReady) {
  // With a budget, the sheet holds its need from when its header is known to its end: the
  // decode's and then, beside the part it decoded, the export's until its files are written.
  std::optional<TMemoryGrant> grant;
  const auto reserve = [&](const TJPEGImage& header) {
    if (!budget) return;
    const TSheetLayout& layout = LayoutForWidth(header.Width());
    grant.emplace(*budget,
                  SheetExportNeed(SheetCellsMemory(header, FrameCells(layout), DeepDisplayBits),
                                  settings.Format, layout, settings.Animation, settings.Choice));
  };
  TJPEGImage image;
  // The need is reserved before the rest of the file is read.
  if (sheet == StandardInput) {
    image.LoadFromDescriptor(STDIN_FILENO, reserve);
  } else {
    image.LoadFromFile(sheet, reserve, TBodyRead::AsDecoded);
  }
  const TSheetLayout& layout = LayoutForWidth(image.Width());
  const TSheetRect frames = FramesRect(layout);
  TSheetWarnings warnings;
  if (!frames.Within(image.Width(), image.Height())) {
    warnings.Edge = SizeText(image.Width(), image.Height());
    warnings.Need = SizeText(frames.Right, frames.Bottom);
    if (settings.Strict) throw EKinoqError(msg::FramesOutside, {warnings.Edge, warnings.Need});
  }
  // Only the frames are decoded, side by side in one bitmap.
  TSheetPart part = DecodeSheetCells(image, FrameCells(layout), DeepDisplayBits);
  // A half-copied file would otherwise pass as written, its missing rows grey.
  if (part.CutShort) throw EKinoqError(msg::CutShort);
  warnings.Damage = std::move(part.Warning);
  if (settings.Strict && !warnings.Damage.empty()) {
    throw EKinoqError(msg::DamagedData, {}, 0, warnings.Damage);
  }
  const TSheetLayout partLayout = CellsLayout(layout);

  if (folder == StandardOutput) {
    const std::vector<std::uint8_t> bytes = EncodeAnimation(
        part.Bitmap, partLayout, settings.Format, settings.Animation, {}, settings.Choice);
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
      throw EKinoqError(msg::WriteError, {}, errno);
    }
    return warnings;
  }
  TFolderKnown known = TFolderKnown::Nothing;
  if (!folder.empty()) {
    // No folder made, nor written in, through a link the kernel's rule would not follow: asked
    // once, here, for the whole export.
    if (!FolderLinksFollowable(folder)) throw EKinoqError(msg::FolderCreate, {folder}, errno);
    // A batch's sheet folder is most often new, and made in one call: then nothing is in it to
    // sweep or to replace.
    struct stat info {};
    if (::mkdir(folder.c_str(), 0777) == 0) {
      known = TFolderKnown::MadeNow;
    } else if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      known = TFolderKnown::LinksChecked;
    } else {
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) throw EKinoqError(msg::FolderCreate, {folder}, error.value());
      known = TFolderKnown::LinksChecked;
    }
  }
  if (folderReady) folderReady(folder);
  WriteExport(part.Bitmap, partLayout, folder, settings.Format, settings.Animation, {},
              settings.Choice, known);
  return warnings;
}
