/*
 * Builds the reference data that export tests compare with: frame names, encoded frame files and
 * sheets with computed pixels. ExpectedFrameFiles passes a sheet through ExportFrames into a
 * writer that keeps each encoded file in memory. The generation functions all start from
 * GenerationSheet, so the files ExportGeneration writes and the bytes GenerationFrameBytes returns
 * come from the same pixels.
 */
#include "FrameFiles.h"

#include <filesystem>
#include <map>

#include "export/FrameExport.h"
#include "messages/Messages.h"
#include "picture/FrameFile.h"

namespace {

class TFrameBytes : public TFrameWriter {
 public:
  void Frame(int index, const TBitmap& frame) override {
    // The list ends at the frame just given, so frames must come in rising order: a lower index
    // after a higher one would cut off the later files.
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

std::string FrameName(int number, const std::string& extension) {
  return "Kinoq" + std::string(number < 10 ? "0" : "") + std::to_string(number) + "." + extension;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.PixelRGB(x, y) != b.PixelRGB(x, y)) return false;
    }
  }
  return true;
}

std::vector<std::string> PartialExports(const std::string& folder) {
  std::vector<std::string> partial;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    // One missing file is enough, and the break keeps a folder from being listed once for each
    // gap.
    for (int n = 1; n <= 16; ++n) {
      if (!std::filesystem::exists(entry.path() / FrameName(n))) {
        partial.push_back(entry.path().string());
        break;
      }
    }
  }
  return partial;
}

std::string CreateMessage(const std::string& path) {
  return MessageText(msg::FileCreate, {path});
}

TBitmap GenerationSheet(int generation) {
  TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  for (int y = 0; y < sheet.Height(); ++y) {
    std::uint8_t* row = sheet.ScanLine(y);
    for (int i = 0; i < sheet.Width() * 3; ++i) {
      // The sum wraps at 256: i = 10, y = 2, generation 3 gives 70 + 6 + 303 = 379, stored as 123.
      // Neighbouring generations differ by 101 (mod 256) in every byte, and generations 256 apart
      // are equal.
      row[i] = static_cast<std::uint8_t>(i * 7 + y * 3 + generation * 101);
    }
  }
  return sheet;
}

std::string ExportGeneration(const std::string& folder, int generation, TFileNaming naming) {
  try {
    if (naming == TFileNaming::OneByOne) {
      WriteFrames(GenerationSheet(generation), SmallLayout, folder);
    } else {
      WriteExport(GenerationSheet(generation), SmallLayout, folder, TExportFormat::Bmp, {}, {}, {},
                  TFolderKnown::Nothing, naming);
    }
  } catch (const EKinoqError& e) {
    // Only the program's own errors become text; another exception passes through to the caller.
    return e.what();
  }
  return "";
}

const TBytes& GenerationFrameBytes(int generation, int number) {
  // Each generation is encoded once and kept until the program ends. Adding to a map doesn't move
  // its other entries, so references returned earlier stay valid.
  static std::map<int, std::vector<TBytes>> files;
  auto it = files.find(generation);
  if (it == files.end()) {
    it = files.emplace(generation, ExpectedFrameFiles(GenerationSheet(generation), SmallLayout))
             .first;
  }
  // Number 1 is index 0; a number outside the files, 0 included, makes at() throw.
  return it->second.at(static_cast<std::size_t>(number - 1));
}

void AddGenerationFrames(TListing& listing, int generation, int first, int last) {
  for (int n = first; n <= last; ++n) listing[FrameName(n)] = GenerationFrameBytes(generation, n);
}
