// The encoders' libraries are opened when their format is first written: a BMP export opens
// none of them, each other format only its own. A library that cannot be opened fails the
// export with the loader's own words.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Child.h"
#include "ProcSrc.h"
#include "TestFolder.h"
#include "encoders/SharedLibrary.h"
#include "export/FrameExport.h"
#include "messages/Messages.h"

namespace {

// The encoders' libraries (by file name start) that the process has mapped.
std::set<std::string> MappedEncoderLibraries() {
  static const char* const kLibraries[] = {"libspng.", "libgif.",     "libimagequant.", "libgomp.",
                                           "libwebp.", "libwebpmux.", "libz."};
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
  // The format's own libraries and theirs (libspng needs zlib, libimagequant OpenMP,
  // libwebpmux libwebp).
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
    testing::Values(TLoadCase{"bmp", TExportFormat::Bmp, {}},
                    TLoadCase{"png", TExportFormat::Png, {"libspng.", "libz."}},
                    TLoadCase{"gif", TExportFormat::Gif, {"libgif.", "libimagequant.", "libgomp."}},
                    TLoadCase{"webp", TExportFormat::Webp, {"libwebp.", "libwebpmux."}}),
    [](const testing::TestParamInfo<TLoadCase>& info) { return std::string(info.param.name); });

// The failure for a missing library or function names the format, with the loader's words.
TEST(SharedLibrary, WhatCannotBeFoundFailsWithTheLoadersWords) {
  try {
    TSharedLibrary missing("libkinoq-no-such-library.so.0", "PNG");
    ADD_FAILURE() << "a missing library was opened";
  } catch (const EKinoqError& e) {
    EXPECT_EQ(e.Message().Id, msg::EncodeError);
    EXPECT_STREQ(e.what(), "画像を PNG に変換できません");
    EXPECT_NE(e.Detail().find("libkinoq-no-such-library.so.0"), std::string::npos) << e.Detail();
  }
  const TSharedLibrary libc("libc.so.6", "GIF");
  EXPECT_NE(libc.Function<void* (*)(std::size_t)>("malloc"), nullptr);
  EXPECT_EQ(libc.OptionalFunction<void (*)()>("kinoq_no_such_function"), nullptr);
  try {
    libc.Function<void (*)()>("kinoq_no_such_function");
    ADD_FAILURE() << "a missing function was found";
  } catch (const EKinoqError& e) {
    EXPECT_STREQ(e.what(), "画像を GIF に変換できません");
    EXPECT_NE(e.Detail().find("kinoq_no_such_function"), std::string::npos) << e.Detail();
  }
}

}  // namespace
