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

namespace {

// The folder of a sheet's export, made with its parents where missing; unless kept, those made
// are removed again (where they are still empty) with this object.
class TMadeFolder {
 public:
  explicit TMadeFolder(const std::string& folder) {
    if (folder.empty()) return;
    // No folder made, nor written in, through a link the kernel's rule would not follow: asked
    // once, here, for the whole export.
    if (!FolderLinksFollowable(folder)) throw EKinoqError(msg::FolderCreate, {folder}, errno);
    // A batch's sheet folder is most often new, and made in one call: then nothing is in it to
    // sweep or to replace.
    struct stat info {};
    if (::mkdir(folder.c_str(), 0777) == 0) {
      known_ = TFolderKnown::MadeNow;
      made_.push_back(folder);
      return;
    }
    known_ = TFolderKnown::LinksChecked;
    if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    // The folders missing, the deepest first ("a/b/" is "a/b").
    std::filesystem::path missing = folder;
    if (!missing.has_filename() && missing.has_relative_path()) missing = missing.parent_path();
    for (; !missing.empty() && ::stat(missing.c_str(), &info) != 0 && errno == ENOENT;
         missing = missing.parent_path()) {
      made_.push_back(missing);
      if (missing == missing.parent_path()) break;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      RemoveMade();
      throw EKinoqError(msg::FolderCreate, {folder}, error.value());
    }
  }
  TMadeFolder(const TMadeFolder&) = delete;
  TMadeFolder& operator=(const TMadeFolder&) = delete;
  ~TMadeFolder() { RemoveMade(); }

  TFolderKnown Known() const { return known_; }
  void Keep() { made_.clear(); }

 private:
  void RemoveMade() noexcept {
    for (const std::string& folder : made_) {
      if (::rmdir(folder.c_str()) != 0) break;
    }
    made_.clear();
  }

  TFolderKnown known_ = TFolderKnown::Nothing;
  std::vector<std::string> made_;  // the deepest first
};

}  // namespace

TSheetWarnings ExportSheet(const std::string& sheet, const std::string& folder,
                           const TExportSettings& settings, TMemoryBudget* budget,
                           const TFolderReady& folderReady) {
  // With a budget, the sheet holds its need from when its header is known to its end: the
  // decode's and then, beside the part it decoded, the export's until its files are written.
  // Frame files are written as their rows of frames are decoded; an animation takes every
  // frame at once.
  const bool byRows = folder != StandardOutput && !FormatInfo(settings.Format).Animation();
  std::optional<TMemoryGrant> grant;
  const auto reserve = [&](const TJPEGImage& header) {
    if (!budget) return;
    const TSheetLayout& layout = LayoutForWidth(header.Width());
    const TSheetCells cells = FrameCells(layout);
    const std::uint64_t decode = byRows ? SheetCellRowsMemory(header, cells, DeepDisplayBits)
                                        : SheetCellsMemory(header, cells, DeepDisplayBits);
    grant.emplace(*budget, SheetExportNeed(decode, settings.Format, layout, settings.Animation,
                                           settings.Choice));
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
  const auto checkDecoded = [&](const TSheetPart& part) {
    // A half-copied file would otherwise pass as written, its missing rows grey.
    if (part.CutShort) throw EKinoqError(msg::CutShort);
    warnings.Damage = part.Warning;
    if (settings.Strict && !warnings.Damage.empty()) {
      throw EKinoqError(msg::DamagedData, {}, 0, warnings.Damage);
    }
  };

  if (byRows) {
    // Into a folder made first, and removed again with the parents made for it when the sheet
    // fails before a file of it is written.
    TMadeFolder made(folder);
    if (folderReady) folderReady(folder);
    WriteFramesAsDecoded(image, layout, folder, settings.Format, settings.Choice, made.Known(),
                         checkDecoded);
    made.Keep();
    return warnings;
  }

  // The frames decoded side by side in one bitmap.
  TSheetPart part = DecodeSheetCells(image, FrameCells(layout), DeepDisplayBits);
  checkDecoded(part);
  const TSheetLayout partLayout = CellsLayout(layout);
  if (folder == StandardOutput) {
    const std::vector<std::uint8_t> bytes = EncodeAnimation(
        part.Bitmap, partLayout, settings.Format, settings.Animation, {}, settings.Choice);
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
      throw EKinoqError(msg::WriteError, {}, errno);
    }
    return warnings;
  }
  TMadeFolder made(folder);
  if (folderReady) folderReady(folder);
  WriteExport(part.Bitmap, partLayout, folder, settings.Format, settings.Animation, {},
              settings.Choice, made.Known());
  made.Keep();
  return warnings;
}
