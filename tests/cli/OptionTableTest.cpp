// The manual page held to kinoquad-export's option table: every option is described there with
// its letter, its value and its range, --format's entry names the options that apply to some
// formats only, and the page describes no option the program lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/OptionTable.h"

namespace {

// An option's entry in the page's OPTIONS: the heading line after ".TP", and its paragraph.
struct TManualEntry {
  std::string Heading;
  std::string Text;
};

std::vector<TManualEntry> ManualOptions() {
  std::ifstream in(KINOQ_MANUAL);
  std::vector<TManualEntry> entries;
  bool options = false, heading = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) options = line == ".SH OPTIONS";
    if (!options) continue;
    if (line == ".TP") {
      entries.emplace_back();
      heading = true;
    } else if (heading) {
      entries.back().Heading = line;
      heading = false;
    } else if (!entries.empty()) {
      entries.back().Text += line + "\n";
    }
  }
  return entries;
}

// "\-\-loop" as a whole name in heading: not followed by more of a name.
bool Names(const std::string& heading, const std::string& troff) {
  for (std::size_t at = heading.find(troff); at != std::string::npos;
       at = heading.find(troff, at + 1)) {
    const std::size_t end = at + troff.size();
    if (end == heading.size() || heading[end] == ' ' || heading[end] == '=' ||
        heading[end] == '"') {
      return true;
    }
  }
  return false;
}

// What the page says of option's range: "10 to 10000", "1 or more".
std::string RangeWords(const TRange& range) {
  return std::to_string(range.Low) +
         (range.High == TRange::Unbounded ? " or more" : " to " + std::to_string(range.High));
}

// An option that takes a word names the words it takes, and only such an option does.
TEST(OptionTableTest, AnOptionOfWordsNamesItsWords) {
  for (const TOption& option : ExportOptions()) {
    SCOPED_TRACE(std::string(option.Name));
    EXPECT_EQ(option.Value == TValue::Word, option.Words != nullptr);
    if (option.Words) {
      EXPECT_FALSE(option.Words().empty());
    }
  }
}

TEST(OptionTableTest, TheManualPageTellsEveryOptionWithItsRange) {
  const std::vector<TManualEntry> entries = ManualOptions();
  ASSERT_FALSE(entries.empty());
  std::set<std::size_t> described;
  for (const TOption& option : ExportOptions()) {
    SCOPED_TRACE(option.Name);
    const std::string name = "\\-\\-" + std::string(option.Name);
    std::size_t found = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (Names(entries[i].Heading, name)) found = i;
    }
    ASSERT_LT(found, entries.size()) << "not in the manual page";
    described.insert(found);
    const TManualEntry& entry = entries[found];
    if (option.Short) {
      EXPECT_TRUE(Names(entry.Heading, std::string("\\-") + option.Short)) << entry.Heading;
    }
    if (!option.Argument.empty()) {
      EXPECT_NE(entry.Heading.find("=\\fI" + std::string(option.Argument) + "\\fR"),
                std::string::npos)
          << entry.Heading;
    } else {
      EXPECT_EQ(entry.Heading.find('='), std::string::npos) << entry.Heading;
    }
    if (option.Range) {
      EXPECT_NE(entry.Text.find(RangeWords(*option.Range)), std::string::npos) << entry.Text;
    }
  }
  // --format's entry names the options that apply to some formats only.
  for (const TManualEntry& entry : entries) {
    if (!Names(entry.Heading, "\\-\\-format")) continue;
    for (const TOption& option : ExportOptions()) {
      if (!option.AppliesTo) continue;
      EXPECT_NE(entry.Text.find("\\-\\-" + std::string(option.Name)), std::string::npos)
          << option.Name;
    }
  }
  // No entry of the page describes an option the table lacks.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(described.count(i)) << entries[i].Heading;
  }
}

}  // namespace
