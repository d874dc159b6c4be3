#include "cli/ExportSheet.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Messages.h"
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
                        const TExportSettings& settings) {
  TJPEGImage image;
  if (sheet == kStandardInput) {
    image.LoadFromBytes(ReadStandardInput());
  } else {
    image.LoadFromFile(sheet);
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
