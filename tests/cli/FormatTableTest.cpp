// The format table as the command line tells it: --help describes every format, a wrong name is
// answered with all of them, and the bash completion offers every format and every option of
// --help (in English: the tests run in the C locale).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"
#include "TestFolder.h"
#include "cli/ExportCommand.h"
#include "export/ExportFormats.h"

namespace {

using Words = std::vector<std::string>;

std::string HelpText() {
  std::string help;
  RunExportCommand(
      {"--help"},
      [&](std::string_view text) {
        help += text;
        return true;
      },
      [](std::string_view) { return true; }, false);
  return help;
}

// An option's first line: "  -o, --output=FOLDER  ..." or "      --slow  ...".
bool OptionLine(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start >= 2 && start <= 6 && line[start] == '-';
}

// The lines of help that describe option, up to the next option.
std::string OptionParagraph(const std::string& help, const std::string& option) {
  std::string paragraph;
  bool inside = false;
  for (const std::string& line : Lines(help)) {
    if (OptionLine(line)) inside = line.find(option) != std::string::npos;
    if (inside) paragraph += line + "\n";
  }
  return paragraph;
}

// Where word first stands in text as a whole word, or npos.
std::size_t WordPlace(const std::string& text, std::string_view word) {
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !letter(text[at - 1])) && (end == text.size() || !letter(text[end]))) {
      return at;
    }
  }
  return std::string::npos;
}

// Where each format's name stands in text, in the table's order; npos where missing.
std::vector<std::size_t> NamePlaces(const std::string& text) {
  std::vector<std::size_t> places;
  for (const TFormatInfo& format : ExportFormats()) places.push_back(WordPlace(text, format.Name));
  return places;
}

// What the completion offers for the last of words, in a folder holding a sheet and a folder.
Words Completions(const Words& words) {
  const TTestFolder folder;
  WriteFileBytes(folder / "a.jpg", {});
  std::filesystem::create_directory(folder / "sub");
  std::string command = "cd " + ShellQuoted(folder.Path()) + " && " +
                        ShellQuoted(KINOQ_COMPLETE_SCRIPT) + " " + ShellQuoted(KINOQ_COMPLETION);
  for (const std::string& word : words) command += " " + ShellQuoted(word);
  return Lines(CommandText(command));
}

TEST(FormatTableTest, HelpTellsEveryFormatAndWhatItWrites) {
  const std::string paragraph = OptionParagraph(HelpText(), "--format=FORMAT");
  SCOPED_TRACE(paragraph);
  const std::vector<std::size_t> places = NamePlaces(paragraph);
  ASSERT_TRUE(std::is_sorted(places.begin(), places.end()));  // in the table's order
  const std::size_t frameFiles = paragraph.find("frame files");
  ASSERT_NE(frameFiles, std::string::npos);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const TFormatInfo& format = ExportFormats()[i];
    SCOPED_TRACE(format.Name);
    ASSERT_NE(places[i], std::string::npos);
    EXPECT_EQ(format.Animation(), places[i] > frameFiles);
    if (format.Animation()) {
      EXPECT_NE(paragraph.find("Kinoq." + std::string(format.Extension)), std::string::npos);
    }
    const bool isDefault = format.Format == TExportSettings{}.Format;
    EXPECT_EQ(paragraph.compare(places[i] + format.Name.size(), 14, " (the default)") == 0,
              isDefault);
  }
}

TEST(FormatTableTest, AWrongFormatIsAnsweredWithEveryFormat) {
  try {
    ParseArguments({"--format=jpg", "a.jpg"});
    ADD_FAILURE() << "accepted";
  } catch (const EUsageError& e) {
    const std::vector<std::size_t> places = NamePlaces(e.what());
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << e.what();
    EXPECT_EQ(std::count(places.begin(), places.end(), std::string::npos), 0) << e.what();
  }
}

// A file name (-o NAME.EXT) names the animation row whose Extension or FileExtension is its
// extension, in either case, and nothing else: the table decides, rows added later included.
TEST(FormatTableTest, AFileNameNamesTheAnimationOfItsExtension) {
  const auto upper = [](std::string_view text) {
    std::string up(text);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
  };
  for (const TFormatInfo& format : ExportFormats()) {
    SCOPED_TRACE(format.Name);
    for (const std::string_view extension : {format.Extension, format.FileExtension}) {
      if (extension.empty()) continue;
      for (const std::string& name :
           {"ball." + std::string(extension), "a.b/Ball." + upper(extension)}) {
        const TFormatInfo* named = AnimationOfFileName(name);
        if (format.Animation()) {
          EXPECT_EQ(named, &format) << name;
        } else if (named) {
          // A frame-file format's extension names only an animation that also carries it.
          EXPECT_TRUE(named->Animation());
          EXPECT_TRUE(named->Extension == extension || named->FileExtension == extension);
        }
      }
    }
  }
  for (const char* name : {"ball", "gif", "a.gif/ball", "ball.gif.jpg", "ball.", ""}) {
    EXPECT_EQ(AnimationOfFileName(name), nullptr) << name;
  }
}

TEST(FormatTableTest, CompletionOffersEveryFormat) {
  Words names;
  for (const TFormatInfo& format : ExportFormats()) names.emplace_back(format.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Completions({"--format", ""}), names);
}

// Every option of --help, as the completion writes it: "--output=" for one that takes a value.
TEST(FormatTableTest, CompletionOffersEveryOptionOfHelpAndNoFilesForTheirValues) {
  std::set<std::string> options, valued;
  for (const std::string& line : Lines(HelpText())) {
    if (!OptionLine(line)) continue;
    const std::size_t start = line.find_first_not_of(' ');
    std::istringstream names(line.substr(start, line.find("  ", start) - start));
    const bool takesValue = names.str().find('=') != std::string::npos;
    for (std::string name; std::getline(names >> std::ws, name, ',');) {
      name = name.substr(0, name.find('='));  // "--output=FOLDER": "--output"
      options.insert(name + (takesValue && name.size() > 2 ? "=" : ""));
      if (takesValue) valued.insert(name);
    }
  }
  ASSERT_TRUE(options.count("--output=") && options.count("-o") && options.count("--version"));
  const Words offered = Completions({"-"});
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), options);

  // What follows an option that takes a value: a folder, a format, a speed, the files for a
  // list, or nothing to offer (not the sheets around).
  EXPECT_EQ(Completions({"--files-from", ""}), (Words{"a.jpg", "sub"}));
  for (const std::string& name : valued) {
    if (name == "-o" || name == "--output" || name == "--format" || name == "--speed" ||
        name == "--files-from") {
      continue;
    }
    EXPECT_EQ(Completions({name, ""}), Words{}) << name;
  }
}

}  // namespace
