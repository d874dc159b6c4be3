// The encoders' modules, and through them their libraries, are opened when their format is first
// written: a BMP export opens none of them, each other format only its own.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Child.h"
#include "ProcSrc.h"
#include "TestFolder.h"
#include "export/FrameExport.h"
#include "messages/Messages.h"

namespace {

// The encoders' modules and libraries (by file name start) that the process has mapped.
std::set<std::string> MappedEncoderLibraries() {
  static const char* const kLibraries[] = {
      "png.so",      "gif.so",         "webp.so",     "mp4.so",     "apng.so",     "libspng.",
      "libgif.",     "libimagequant.", "libgomp.",    "libwebp.",   "libwebpmux.", "libz.",
      "libavcodec.", "libavformat.",   "libswscale.", "libavutil.", "libx264."};
  std::set<std::string> mapped;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::string file = line.substr(line.rfind('/') + 1);
    for (const char* library : kLibraries) {
      if (file.rfind(library, 0) == 0) mapped.insert(library);
    }
  }
  return mapped;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

struct TLoadCase {
  const char* name;
  TExportFormat format;
  // The format's module, its libraries and theirs (libspng needs zlib, libimagequant OpenMP,
  // libwebpmux libwebp; FFmpeg's libraries bring dozens, among them zlib, OpenMP and libwebp).
  std::set<std::string> opened;
};

void PrintTo(const TLoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LibraryLoad : public testing::TestWithParam<TLoadCase> {};

TEST_P(LibraryLoad, AnExportOpensOnlyTheLibrariesOfItsFormat) {
  const TLoadCase& c = GetParam();
  // This program links the core alone: none of the libraries is mapped at its start.
  ASSERT_EQ(Joined(MappedEncoderLibraries()), "");
  TTestFolder dir;
  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  // In a child, so that each case starts without them.
  const auto opened = InChild([] { return true; },
                              [&] {
                                WriteExport(sheet, SmallLayout, dir.Path(), c.format);
                                return Joined(MappedEncoderLibraries());
                              });
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, Joined(c.opened));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LibraryLoad,
    testing::Values(
        TLoadCase{"bmp", TExportFormat::Bmp, {}},
        TLoadCase{"png", TExportFormat::Png, {"png.so", "libspng.", "libz."}},
        TLoadCase{"gif", TExportFormat::Gif, {"gif.so", "libgif.", "libimagequant.", "libgomp."}},
        TLoadCase{"webp", TExportFormat::Webp, {"webp.so", "libwebp.", "libwebpmux."}},
        TLoadCase{"mp4",
                  TExportFormat::Mp4,
                  {"mp4.so", "libavcodec.", "libavformat.", "libswscale.", "libavutil.", "libx264.",
                   "libz.", "libgomp.", "libwebp.", "libwebpmux."}},
        TLoadCase{"apng",
                  TExportFormat::Apng,
                  {"apng.so", "libavcodec.", "libavformat.", "libswscale.", "libavutil.",
                   "libx264.", "libz.", "libgomp.", "libwebp.", "libwebpmux."}}),
    [](const testing::TestParamInfo<TLoadCase>& info) { return std::string(info.param.name); });

}  // namespace
