#include "cli/ExportSheet.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/MemoryBudget.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/JpegImage.h"

namespace {

std::vector<std::uint8_t> ReadStandardInput() {
  std::vector<std::uint8_t> data;
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EKinoqError(msg::ReadError, {}, errno);
    if (n == 0) return data;
    data.insert(data.end(), block, block + n);
  }
}

}  // namespace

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
  if (sheet == StandardInput) {
    image.LoadFromBytes(ReadStandardInput());
    reserve(image);
  } else {
    image.LoadFromFile(sheet, reserve);  // before the rest of the file is read
  }
  const TSheetLayout& layout = LayoutForWidth(image.Width());
  const TSheetPart part = DecodeSheetPart(image, FramesRect(layout), DeepDisplayBits);

  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw EKinoqError(msg::FolderCreate, {folder}, error.value());
  }
  WriteExport(part.Bitmap, LayoutFrom(layout, part.Left, part.Top), folder, settings.Format,
              settings.Animation);
  return part.Warning;
}
