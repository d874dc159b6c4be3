// kinoquad-export's options, one row each. getopt_long's array, --help's option lines, the
// refusal of a number out of range, the refusal of an option given with a format it does not
// apply to and the bash completion's lists (kinoq_completion, at build time) are all made from
// the table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportFormats.h"

// Each has its row in OptionTable.cpp, in this order, which is --help's.
enum class TOptionId {
  Output,
  Jobs,
  Subfolders,
  FilesFrom,
  Null,
  Strict,
  Format,
  Frames,
  Scale,
  Speed,
  Slow,
  Delay,
  Bounce,
  Loop,
  Quality,
  Memory,
  Quiet,
  Verbose,
  Help,
  Version,
  Count  // the number of options, not one
};

// What an option's value is, and so what the completion offers for it.
enum class TValue {
  None,    // the option takes no value
  Number,  // a whole number in the option's range: nothing to offer
  Text,    // any other text (a list of frames): nothing to offer
  Folder,  // the folders
  File,    // the files
  Word,    // one of the option's words
  Size,    // a memory size: the number typed with each unit after it
};

// The whole numbers an option takes, and its refusal of others (placeholders: the option as
// written, Low, High unless Unbounded, the value).
struct TRange {
  int Low;
  int High;
  const char* Refusal;  // English; po/ja.po holds its Japanese

  static constexpr int Unbounded = 999'999'999;  // "Low or more": the most nine digits hold
};

struct TOption {
  TOptionId Id;
  std::string_view Name;        // the long option, without "--"
  char Short = 0;               // 0: none
  std::string_view Argument{};  // the value's name in --help ("FOLDER"); empty: takes none
  TValue Value = TValue::None;
  // --help's words for it, in English (po/ja.po holds their Japanese): lines joined by "\n",
  // the range's Low and High put in for "%s".
  const char* Help = nullptr;
  std::optional<TRange> Range{};
  // The formats it applies to; nullptr: every format.
  bool (*AppliesTo)(const TFormatInfo& format) = nullptr;
  // The words its value is one of (TValue::Word), taken in either case.
  std::vector<std::string_view> (*Words)() = nullptr;
  bool Ends = false;  // the command is answered at once (--help, --version): nothing follows
};

std::span<const TOption> ExportOptions();
const TOption& OptionOf(TOptionId id);

// The row of getopt_long's return value (a short letter, or 256 + the row's place for an option
// that has none), or nullptr.
const TOption* OptionOfValue(int value);
int GetoptValue(const TOption& option);

// getopt_long's array, ended by its null row, and the short options' string (":o:j:h").
const struct option* GetoptOptions();
const char* GetoptShortOptions();

// --help in the user's language: the usage, the option lines made from the table (the option
// column, then the help's lines, each below the first indented to its column), the end.
std::string HelpText();

// The option as written in a message: "-j" when given by its short letter, else "--jobs".
std::string WrittenName(const TOption& option, const std::string& given);

// value as a whole number in option's range; throws EUsageError (its Refusal) otherwise.
int NumberIn(const TOption& option, const std::string& value, const std::string& given);

// The words of --speed, in the order the completion offers them.
std::vector<std::string_view> SpeedWords();

// Throws EUsageError, one line for each option of given (each once) that does not apply to
// format: "--speed does not apply to --format=bmp (only to gif, webp)".
void CheckFormatOptions(TExportFormat format, const std::vector<const TOption*>& given);
