#include "cli/ExportSheet.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/MemoryBudget.h"
#include "files/SafeFile.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

std::string ExportSheet(const std::string& sheet, const std::string& folder,
                        const TExportSettings& settings, TMemoryBudget* budget) {
  // With a budget, the sheet holds its need from when its header is known to its end.
  std::optional<TMemoryGrant> grant;
  const auto reserve = [&](const TJPEGImage& header) {
    if (!budget) return;
    const TSheetRect frames = FramesRect(LayoutForWidth(header.Width()));
    grant.emplace(*budget, SheetPartMemory(header, frames, DeepDisplayBits));
  };
  TJPEGImage image;
  // The need is reserved before the rest of the file is read.
  if (sheet == StandardInput) {
    image.LoadFromDescriptor(STDIN_FILENO, reserve);
  } else {
    image.LoadFromFile(sheet, reserve);
  }
  const TSheetLayout& layout = LayoutForWidth(image.Width());
  const TSheetPart part = DecodeSheetPart(image, FramesRect(layout), DeepDisplayBits);
  const TSheetLayout partLayout = LayoutFrom(layout, part.Left, part.Top);

  if (folder == StandardOutput) {
    const std::vector<std::uint8_t> bytes =
        EncodeAnimation(part.Bitmap, partLayout, settings.Format, settings.Animation);
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
      throw EKinoqError(msg::WriteError, {}, errno);
    }
    return part.Warning;
  }
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw EKinoqError(msg::FolderCreate, {folder}, error.value());
  }
  WriteExport(part.Bitmap, partLayout, folder, settings.Format, settings.Animation);
  return part.Warning;
}
