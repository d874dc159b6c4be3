// Helper of the end-to-end test, which drives the real program from outside:
//   kinoq_e2e_tool sheet FILE.jpg WIDTH HEIGHT   writes a test sheet
//   kinoq_e2e_tool check FILE.jpg FOLDER         compares Kinoq01.bmp ... Kinoq16.bmp in FOLDER
//                                                with the frames of djpeg's decode of the sheet
// The expected files are built here from the frame file layout itself, not by the program's
// own writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Djpeg.h"
#include "ProcSrc.h"
#include "TestSheets.h"

namespace {

void PutLE(TBytes& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

TBytes ExpectedFrameFile(const TPicture& sheet, const TSheetLayout& layout, int index) {
  const std::uint32_t rowSize = (static_cast<std::uint32_t>(layout.FrameWidth) * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = rowSize * layout.FrameHeight;
  TBytes file{'B', 'M'};
  PutLE(file, 54 + imageSize, 4);
  PutLE(file, 0, 4);  // two reserved words
  PutLE(file, 54, 4);
  PutLE(file, 40, 4);
  PutLE(file, layout.FrameWidth, 4);
  PutLE(file, layout.FrameHeight, 4);
  PutLE(file, 1, 2);
  PutLE(file, 24, 2);
  PutLE(file, 0, 4);  // uncompressed
  PutLE(file, imageSize, 4);
  for (int i = 0; i < 4; ++i) PutLE(file, 0, 4);  // resolutions, colours used, important
  const auto [left, top] = FrameOrigin(index, layout);
  for (int y = layout.FrameHeight - 1; y >= 0; --y) {
    const std::size_t rowStart = file.size();
    for (int x = 0; x < layout.FrameWidth; ++x) {
      const bool inside = left + x < sheet.Width && top + y < sheet.Height;
      const std::uint32_t rgb = inside ? sheet.At(left + x, top + y) : 0;
      PutLE(file, rgb, 3);  // blue, green, red
    }
    while (file.size() - rowStart < rowSize) file.push_back(0);
  }
  return file;
}

int Check(const std::string& sheetFile, const std::string& folder) {
  const TPicture sheet = DecodeWithDjpeg(sheetFile);
  const TSheetLayout& layout = LayoutForWidth(sheet.Width);
  int failures = 0;
  for (int number = 1; number <= 16; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "Kinoq%02d.bmp", number);
    const std::string path = folder + "/" + name;
    TBytes actual;
    try {
      actual = ReadFileBytes(path);
    } catch (const std::exception&) {
      std::fprintf(stderr, "missing: %s\n", path.c_str());
      ++failures;
      continue;
    }
    const TBytes expected = ExpectedFrameFile(sheet, layout, number - 1);
    if (actual != expected) {
      std::size_t at = 0;
      while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
      std::fprintf(stderr, "%s: %zu bytes, expected %zu; first difference at byte %zu\n",
                   path.c_str(), actual.size(), expected.size(), at);
      ++failures;
    }
  }
  if (failures == 0)
    std::printf("16 frame files as expected (%d x %d)\n", layout.FrameWidth, layout.FrameHeight);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    if (argc == 5 && std::string(argv[1]) == "sheet") {
      WriteFileBytes(argv[2], MakeSheetJpeg({.Name = "sheet",
                                             .Width = std::atoi(argv[3]),
                                             .Height = std::atoi(argv[4]),
                                             .Quality = 90,
                                             .Seed = 7}));
      return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "check") return Check(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: %s sheet FILE.jpg WIDTH HEIGHT | check FILE.jpg FOLDER\n",
               argc > 0 ? argv[0] : "kinoq_e2e_tool");
  return 2;
}
