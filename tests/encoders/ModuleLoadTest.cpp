// A module that is missing or broken, or a library of it that cannot be loaded, is one message
// naming the format with the loader's own words: in what() as the windows show it, and on
// kinoquad-export's command line. This program finds the modules of its own folder, beside it
// as every program's (tests/encoders/CMakeLists.txt).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Command.h"
#include "TestFolder.h"
#include "TestSheets.h"
#include "encoders/EncoderModule.h"
#include "messages/Messages.h"

namespace {

namespace fs = std::filesystem;

struct TBrokenCase {
  const char* File;   // in this program's modules' folder, without ".so"
  std::string Words;  // what the loader's words say after the module's path
};

void PrintTo(const TBrokenCase& c, std::ostream* os) {
  *os << c.File;
}

class BrokenModule : public testing::TestWithParam<TBrokenCase> {};

TEST_P(BrokenModule, IsOneMessageNamingTheFormatWithTheLoadersWords) {
  const TBrokenCase& c = GetParam();
  const std::string path = ModuleFolder() + "/" + c.File + ".so";
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failure is not kept: the next call tries
    try {
      EncoderModule({c.File, "GIF"});
      ADD_FAILURE() << "opened";
    } catch (const EKinoqError& e) {
      EXPECT_EQ(e.Message().Id, msg::EncoderModule);
      ASSERT_EQ(e.Args().size(), 2u);
      EXPECT_EQ(e.Args()[0], "GIF");
      EXPECT_EQ(e.Args()[1].rfind(path, 0), 0u) << e.Args()[1];
      EXPECT_NE(e.Args()[1].find(c.Words), std::string::npos) << e.Args()[1];
      EXPECT_EQ(e.what(), "GIF の変換モジュール (" + e.Args()[1] + ") を読み込めません");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BrokenModule,
    testing::Values(
        TBrokenCase{"missing", ": cannot open shared object file: No such file or directory"},
        TBrokenCase{"wrong-version",
                    ": encoder table version " + std::to_string(EncoderTableVersion + 1) +
                        ", this program reads version " + std::to_string(EncoderTableVersion)},
        TBrokenCase{"no-entry", ": undefined symbol: KinoqEncoderTable"},
        // The library the module needs, after the module.
        TBrokenCase{"absent-library",
                    ": libkinoq_absent.so: cannot open shared object file: No such file or "
                    "directory"}),
    [](const auto& info) {
      std::string name = info.param.File;
      std::erase(name, '-');
      return name;
    });

// kinoquad-export away from its modules says which and why, and writes nothing.
TEST(MissingModule, KinoquadExportSaysSoOnItsCommandLine) {
  TTestFolder folder;
  const fs::path home = folder.Path();
  const fs::path program = home / "bin" / "kinoquad-export";
  fs::create_directories(program.parent_path());
  fs::copy_file(KINOQ_EXPORT, program);
  const std::string sheet = WriteSheetJpeg(folder, {.Name = "sheet", .Width = 640, .Height = 480});
  const std::string text =
      CommandText("LC_ALL=C " + ShellQuoted(program) + " --format gif -o " +
                  ShellQuoted(home / "out") + " " + ShellQuoted(sheet) + " 2>&1; echo $?");
  const std::string modules = (home / "bin" / KINOQ_MODULE_FOLDER).lexically_normal();
  EXPECT_EQ(text, "kinoquad-export: " + sheet + ": cannot load the GIF encoder (" + modules +
                      "/gif.so: cannot open shared object file: No such file or directory)\n1\n");
  EXPECT_FALSE(fs::exists(home / "out" / "Kinoq.gif"));
}

}  // namespace
