// Names on a terminal as GNU tools show them: a table of names in the forms ls writes, ls itself
// asked for the same names and for every byte in a name, and bash reading each quoted name back
// as the name.
#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "TestFolder.h"
#include "terminal/QuotedName.h"

namespace {

// The process's locale while it lives, the C locale again after.
class TInLocale {
 public:
  explicit TInLocale(const std::string& locale) {
    if (!std::setlocale(LC_ALL, locale.c_str())) throw std::runtime_error("no locale " + locale);
  }
  ~TInLocale() { std::setlocale(LC_ALL, "C"); }
  TInLocale(const TInLocale&) = delete;
  TInLocale& operator=(const TInLocale&) = delete;
};

struct TCase {
  std::string locale;
  std::string name;
  std::string quoted;  // QuotedName's; QuotedNameAlways's too, or 'name' when this is name
  bool asLs = true;    // ls writes it so too
};

const TCase kCases[] = {
    // Nothing a shell or a terminal takes for more than itself: as it is.
    {"C", "Kinoq01.bmp", "Kinoq01.bmp"},
    {"C", "/tmp/a%b+c,d-e.f:g]h_i@j", "/tmp/a%b+c,d-e.f:g]h_i@j"},
    {"C", "a#b~{c}", "a#b~{c}"},
    // One shell word in quotes.
    {"C", "", "''"},
    {"C", "a b.jpg", "'a b.jpg'"},
    {"C", "#a", "'#a'"},
    {"C", "~a", "'~a'"},
    {"C", "{", "'{'"},
    {"C", R"x(a\b*?[c]|$d&e;f<g>h=i^j`k!l(m)"n)x", R"x('a\b*?[c]|$d&e;f<g>h=i^j`k!l(m)"n')x"},
    // A single quote: double quotes when nothing else asks for quotes.
    {"C", "it's", R"("it's")"},
    {"C", "it's $x", R"('it'\''s $x')"},
    {"C", "it's#", R"('it'\''s#')"},
    // Control codes escaped in runs: the forged report line stays on the line of its message.
    {"C", "\x1b]0;PWNED\a\x1b[2J\nkinoquad-export: fake.jpg: everything fine\n.jpg",
     R"(''$'\033'']0;PWNED'$'\a\033''[2J'$'\n''kinoquad-export: fake.jpg: everything fine'$'\n''.jpg')"},
    {"C", "a\tb\r", R"('a'$'\t''b'$'\r')"},
    {"C", "\b\f\v\x7f", R"(''$'\b\f\v\177')"},
    {"C", "\n'", R"(''$'\n'\''')"},
    // Bytes the locale makes no character of.
    {"C", "日本.jpg", R"(''$'\346\227\245\346\234\254''.jpg')"},
    {"C.UTF-8", "日本.jpg", "日本.jpg"},
    {"C.UTF-8", "日本 語.jpg", "'日本 語.jpg'"},
    {"C.UTF-8", "it's日", R"("it's日")"},
    {"C.UTF-8", "日\xe6本", R"('日'$'\346''本')"},
    {"C.UTF-8", "\xe6\x97", R"(''$'\346\227')"},  // a character cut short
    {"C.UTF-8",
     "\xc2\x9b"
     "2J\xc2\x85",
     R"(''$'\302\233''2J'$'\302\205')"},                  // C1 controls
    {"C.UTF-8", "a\u2028b", R"('a'$'\342\200\250''b')"},  // a line separator
    // ls 9.1 writes these two otherwise: for a name with a single quote that ends in an escape,
    // its second pass begins as if still within $'…', with an extra '' ('''a'\'''$'\n') or, when
    // the name begins with one too, a word that is not the name ('\001'\'''$'\001').
    {"C", "a'\n", R"('a'\'''$'\n')", false},
    {"C", "\x01'\x01", R"(''$'\001'\'''$'\001')", false},
};

std::string Always(const TCase& c) {
  return c.quoted == c.name ? "'" + c.name + "'" : c.quoted;
}

// Names with every byte but NUL and "/" between two letters.
std::vector<std::string> EveryByte() {
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '/') names.push_back("a" + std::string(1, static_cast<char>(byte)) + "b");
  }
  return names;
}

// The names of the table in locale that name a file, then EveryByte.
std::vector<std::string> FileNames(const std::string& locale) {
  std::vector<std::string> names;
  for (const TCase& c : kCases) {
    if (c.locale == locale && c.asLs && !c.name.empty() && c.name.find('/') == std::string::npos)
      names.push_back(c.name);
  }
  const std::vector<std::string> bytes = EveryByte();
  names.insert(names.end(), bytes.begin(), bytes.end());
  return names;
}

// What ls writes for names (files in folder), one line each, in their order.
std::vector<std::string> LsLines(const std::string& folder, const std::string& locale,
                                 const std::string& style, const std::vector<std::string>& names) {
  std::string command = "cd " + ShellQuoted(folder) + " && LC_ALL=" + locale +
                        " ls -U -d --quoting-style=" + style + " --";
  for (const std::string& name : names) command += " " + ShellQuoted(name);
  return Lines(CommandText(command));
}

TEST(QuotedNameTest, NamesAreWrittenAsGnuToolsWriteThem) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.locale + " " + testing::PrintToString(c.name));
    const TInLocale locale(c.locale);
    EXPECT_EQ(QuotedName(c.name), c.quoted);
    EXPECT_EQ(QuotedNameAlways(c.name), Always(c));
  }
}

// ls is the oracle: the table's names and every byte, in both styles.
TEST(QuotedNameTest, LsWritesTheSameNames) {
  for (const std::string locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const TTestFolder folder;
    const std::vector<std::string> names = FileNames(locale);
    for (const std::string& name : names) WriteFileBytes(folder / name, {});
    const std::vector<std::string> escaped = LsLines(folder.Path(), locale, "shell-escape", names);
    const std::vector<std::string> always =
        LsLines(folder.Path(), locale, "shell-escape-always", names);
    ASSERT_EQ(escaped.size(), names.size());
    ASSERT_EQ(always.size(), names.size());
    const TInLocale inLocale(locale);
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(QuotedName(names[i]), escaped[i]) << testing::PrintToString(names[i]);
      EXPECT_EQ(QuotedNameAlways(names[i]), always[i]) << testing::PrintToString(names[i]);
    }
  }
}

// Each quoted name is one word that bash reads back as the name, and holds nothing a terminal
// takes for a control code: no C0 or C1 control, no DEL; under the C locale, ASCII alone.
TEST(QuotedNameTest, EachQuotedNameIsOneShellWordForTheNameAndNoControlCode) {
  for (const std::string locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::vector<std::string> names = EveryByte();
    for (const TCase& c : kCases) {
      if (c.locale == locale) names.push_back(c.name);
    }
    const TInLocale inLocale(locale);
    std::string script = "printf '%s\\0'";
    std::string expected;
    for (const std::string& name : names) {
      for (const std::string& quoted : {QuotedName(name), QuotedNameAlways(name)}) {
        script += " " + quoted;
        expected += name + '\0';
        for (std::size_t i = 0; i < quoted.size(); ++i) {
          const unsigned char byte = static_cast<unsigned char>(quoted[i]);
          const bool c1 = byte == 0xc2 && i + 1 < quoted.size() &&
                          static_cast<unsigned char>(quoted[i + 1]) < 0xa0;
          EXPECT_TRUE(byte >= 0x20 && byte != 0x7f && !c1 && (locale != "C" || byte < 0x80))
              << testing::PrintToString(quoted);
        }
      }
    }
    EXPECT_EQ(CommandText("bash -c " + ShellQuoted(script)), expected);
  }
}

}  // namespace
