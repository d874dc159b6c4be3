/*
 * Turns one constant table of options into what the command line needs: getopt_long's array and
 * letters, the text of --help, and the refusals of a bad number or of an option that does not suit
 * the format. A row's place is its TOptionId, checked at compile time, so OptionOf can index
 * without a search. GetoptValue gives a row the number getopt_long returns for it, and
 * OptionOfValue finds the row by that same number. The two getopt forms are built on first use and
 * kept for the rest of the run.
 */
#include "cli/OptionTable.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "encoders/FrameEncode.h"
#include "export/FrameExport.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"
#include "terminal/TerminalText.h"

namespace {

// The English texts; po/ja.po holds their Japanese.
constexpr const char* kHelpStart =
    N_("Usage: kinoquad-export [OPTION]... SHEET...\n"
       "Cut 16-frame JPEG sheets (4 x 4 shots) into their frames: Kinoq01.bmp to\n"
       "Kinoq16.bmp, 24-bit BMP files. A sheet 1280 pixels wide gives frames of\n"
       "288 x 216 pixels, a sheet of any other width frames of 144 x 108.\n"
       "One sheet is written into the output folder itself. Several are written each\n"
       "into a sub-folder named after the sheet's file name without its extension;\n"
       "a name that makes no such folder (\"..jpg\", \"...jpg\", \"-\") gives sheet-N,\n"
       "N the sheet's place among the sheets. Missing folders are created, files of\n"
       "the same name replaced. SHEET \"-\" reads a sheet from standard input.\n"
       "The rows below the frames are not checked, so a sheet damaged only below the\n"
       "frames exports; a sheet decoded past damaged data is exported with a warning,\n"
       "as is a sheet too small for its frames (what lies past its edge is black).\n"
       "A sheet whose file ends before the data of its frames fails.\n"
       "\n"
       "Options:\n");
constexpr const char* kHelpEnd =
    N_("\n"
       "The options of an animation (--speed, --slow, --delay, --bounce, --loop,\n"
       "--quality) and --scale are refused with a format they do not apply to; option\n"
       "values are taken in either case.\n"
       "\n"
       "Exit status: 0 every sheet was written; 1 a sheet was not written, or a\n"
       "message could not be printed; 2 the command line cannot be run; 128+N stopped\n"
       "by signal N (130 for Ctrl-C): the sheets under way are finished first.\n");
// NumberIn fills these in order: option, lowest, highest, value. kBadLowest has no place for the
// highest, so it belongs to rows whose High is Unbounded.
constexpr const char* kBadRange = N_("%s takes a whole number from %s to %s: %s");
constexpr const char* kBadMilliseconds =
    N_("%s takes a whole number of milliseconds from %s to %s: %s");
constexpr const char* kBadLowest = N_("%s takes a whole number of %s or more: %s");
constexpr const char* kNotForFormat = N_("%s does not apply to --format=%s (only to %s)");

// Where --help's words for an option start: after "  -o, --output=FOLDER  ".
constexpr std::size_t kHelpColumn = 23;

// Values of getopt_long for options without a short letter: above every byte.
constexpr int kLongOnly = 256;

// --delay's range: below 10 ms a GIF frame would last no hundredth of a second.
constexpr int kMinDelayMs = 10;
constexpr int kMaxDelayMs = 10000;

bool Animated(const TFormatInfo& format) {
  return format.Animation();
}

// The formats whose frames may be enlarged.
bool Scalable(const TFormatInfo& format) {
  return !format.FixedSize;
}

// The formats with a lossy mode, which the table tells by the quality it offers for sharing.
bool Lossy(const TFormatInfo& format) {
  // 0 is a quality as well, so a format without a lossy mode must hold a negative value.
  return format.SharingQuality >= 0;
}

// Read from the formats table at each call, so a format added there becomes a word of --format by
// itself; the help text in that option's row names the formats by hand.
std::vector<std::string_view> FormatWords() {
  std::vector<std::string_view> names;
  for (const TFormatInfo& format : ExportFormats()) names.push_back(format.Name);
  return names;
}

// A new option needs its id in TOptionId, its row at the same place here and its case in
// ParseArguments. Fields left out keep TOption's defaults: no short letter, no value, every
// format. The "%s" in a Help text are filled from the row's Range, Low first, so a row without a
// Range must have none.
constexpr TOption kOptions[] = {
    {.Id = TOptionId::Output,
     .Name = "output",
     .Short = 'o',
     .Argument = "FOLDER",
     .Value = TValue::Folder,
     .Help = N_("the output folder (the current folder by default); a\n"
                "name with an animation's extension that is no folder\n"
                "(ball.gif) is one sheet's animation file, in the format\n"
                "of its extension; -o - writes one sheet's animation to\n"
                "standard output")},
    // Any number is taken; ParseArguments cuts it to the workers that can be busy.
    {.Id = TOptionId::Jobs,
     .Name = "jobs",
     .Short = 'j',
     .Argument = "N",
     .Value = TValue::Number,
     .Help = N_("sheets exported at once (one per processor by default)"),
     .Range = TRange{1, TRange::Unbounded, kBadLowest}},
    {.Id = TOptionId::Subfolders,
     .Name = "subfolders",
     .Help = N_("a sub-folder for every sheet, also for a single one")},
    {.Id = TOptionId::FilesFrom,
     .Name = "files-from",
     .Argument = "FILE",
     .Value = TValue::File,
     .Help = N_("also export the sheets named in FILE, one a line (- reads\n"
                "standard input), each into its sub-folder")},
    {.Id = TOptionId::Null,
     .Name = "null",
     .Help = N_("the names in --files-from's list end with NUL bytes, as\n"
                "find -print0 writes them")},
    {.Id = TOptionId::Strict,
     .Name = "strict",
     .Help = N_("fail a sheet that would have a warning, writing nothing")},
    {.Id = TOptionId::Format,
     .Name = "format",
     .Argument = "FORMAT",
     .Value = TValue::Word,
     .Help = N_("bmp (the default) or png: sixteen frame files;\n"
                "gif, webp, mp4 or apng: one animation, Kinoq.gif,\n"
                "Kinoq.webp, Kinoq.mp4 or Kinoq.png (APNG)"),
     .Words = FormatWords},
    {.Id = TOptionId::Frames,
     .Name = "frames",
     .Argument = "LIST",
     .Value = TValue::Text,
     .Help = N_("the frames taken, in order, as 1-8, 16-1 or 1,3,5-9\n"
                "(1-16 by default): an animation plays them so, a frame\n"
                "listed twice plays twice; frame files are written for\n"
                "each once, under its own number")},
    {.Id = TOptionId::Scale,
     .Name = "scale",
     .Argument = "N",
     .Value = TValue::Number,
     .Help = N_("each pixel made an N x N block (%s to %s; 1 by default)"),
     .Range = TRange{1, MaxFrameScale, kBadRange},
     .AppliesTo = Scalable},
    {.Id = TOptionId::Speed,
     .Name = "speed",
     .Argument = "SPEED",
     .Value = TValue::Word,
     .Help = N_("the animation's speed: high (125 ms a frame, the\n"
                "default) or low (250 ms), as the window's buttons"),
     .AppliesTo = Animated,
     .Words = SpeedWords},
    {.Id = TOptionId::Slow,
     .Name = "slow",
     .Help = N_("four times slower (500 or 1000 ms a frame)"),
     .AppliesTo = Animated},
    {.Id = TOptionId::Delay,
     .Name = "delay",
     .Argument = "MS",
     .Value = TValue::Number,
     .Help = N_("each frame shown MS milliseconds (%s to %s), in place\n"
                "of --speed and --slow"),
     .Range = TRange{kMinDelayMs, kMaxDelayMs, kBadMilliseconds},
     .AppliesTo = Animated},
    {.Id = TOptionId::Bounce,
     .Name = "bounce",
     .Help = N_("play forwards, then back: frames 1 to 16, then 15 to 2\n"
                "(the list of --frames, then back to its second)"),
     .AppliesTo = Animated},
    {.Id = TOptionId::Loop,
     .Name = "loop",
     .Argument = "N",
     .Value = TValue::Number,
     .Help = N_("play the animation N times; 0 (the default): forever;\n"
                "an MP4, which cannot loop, holds N runs (one by default)"),
     .Range = TRange{0, MaxAnimationLoops, kBadRange},
     .AppliesTo = Animated},
    {.Id = TOptionId::Quality,
     .Name = "quality",
     .Argument = "Q",
     .Value = TValue::Number,
     .Help = N_("lossy WebP of quality Q (%s to %s); lossless by default"),
     .Range = TRange{0, MaxQuality, kBadRange},
     .AppliesTo = Lossy},
    {.Id = TOptionId::Memory,
     .Name = "memory",
     .Argument = "SIZE",
     .Value = TValue::Size,
     .Help = N_("the memory the sheets under way may take together, as\n"
                "512M or 2G (half the memory there is by default); a\n"
                "sheet waits while its need does not fit, and a sheet\n"
                "that alone needs more is not exported")},
    {.Id = TOptionId::Quiet,
     .Name = "quiet",
     .Short = 'q',
     .Help = N_("print errors only: no progress line, no warnings")},
    {.Id = TOptionId::Verbose,
     .Name = "verbose",
     .Short = 'v',
     .Help = N_("print a line for each sheet written, naming where its\n"
                "files went, and at the end the sheets written and failed")},
    {.Id = TOptionId::Help,
     .Name = "help",
     .Short = 'h',
     .Help = N_("display this help and exit"),
     .Ends = true},
    {.Id = TOptionId::Version,
     .Name = "version",
     .Help = N_("output version information and exit"),
     .Ends = true},
};

// Row i is option i; a value is named exactly when the option takes one, and what it is agrees
// with the row's range. (Whether a row of words names its words is a test's: a function's
// address is no constant under the sanitizers.)
consteval bool EveryOptionInItsRow() {
  // With fewer rows than ids, OptionOf would read past the end of the table.
  if (std::size(kOptions) != static_cast<std::size_t>(TOptionId::Count)) return false;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const TOption& row = kOptions[i];
    if (static_cast<std::size_t>(row.Id) != i) return false;
    // getopt_long is told by Argument whether a value follows, while other code goes by Value; the
    // two must not disagree.
    if (row.Argument.empty() != (row.Value == TValue::None)) return false;
    // NumberIn reads the Range of its option without looking whether there is one; this makes sure
    // that each Number row has it.
    if (row.Range.has_value() != (row.Value == TValue::Number)) return false;
  }
  return true;
}
static_assert(EveryOptionInItsRow(), "kOptions: one row per TOptionId, in its order");

// The option column of --help: "  -o, --output=FOLDER", "      --slow".
std::string OptionColumn(const TOption& option) {
  // The six blanks are as wide as "  -o, ", so the long names line up with or without a short
  // letter.
  std::string column = option.Short ? std::string("  -") + option.Short + ", " : "      ";
  column += "--" + std::string(option.Name);
  if (!option.Argument.empty()) column += "=" + std::string(option.Argument);
  return column;
}

// "gif, webp": the formats option applies to, in the table's order.
std::string FormatsOf(const TOption& option) {
  std::string names;
  for (const TFormatInfo& format : ExportFormats()) {
    // AppliesTo is called unchecked: option must have one. CheckFormatOptions passes over the
    // options without it before it comes here.
    if (option.AppliesTo(format)) names += (names.empty() ? "" : ", ") + std::string(format.Name);
  }
  return names;
}

// True for an empty text, which NumberIn rules out itself. A sign or a blank is no digit, so "+5"
// and " 5" fail.
bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::span<const TOption> ExportOptions() {
  return kOptions;
}

// id must be a real option: Count would index one past the last row.
const TOption& OptionOf(TOptionId id) {
  return ExportOptions()[static_cast<std::size_t>(id)];
}

int GetoptValue(const TOption& option) {
  // -o gives 'o'; --subfolders, whose id is 2, gives 256 + 2 = 258. Starting at 256 keeps these
  // numbers clear of the letters and of the ':' and '?' that getopt_long returns itself.
  return option.Short ? option.Short : kLongOnly + static_cast<int>(option.Id);
}

// ParseArguments asks with getopt_long's result and, when a value is missing, with optopt. '?' is
// no row's number, so an unknown option ends in nullptr.
const TOption* OptionOfValue(int value) {
  for (const TOption& option : ExportOptions()) {
    if (GetoptValue(option) == value) return &option;
  }
  return nullptr;
}

const struct option* GetoptOptions() {
  // Filled once and not changed afterwards, so the pointer returned stays good for every later
  // call. The null third member of a row makes getopt_long return the fourth, GetoptValue's
  // number, instead of storing it.
  static const std::vector<struct option> array = [] {
    std::vector<struct option> rows;
    for (const TOption& o : ExportOptions()) {
      // getopt_long keeps the name's pointer: the table's names are literals, ended by NUL.
      rows.push_back({o.Name.data(), o.Argument.empty() ? no_argument : required_argument, nullptr,
                      GetoptValue(o)});
    }
    // getopt_long is given no count; it stops at this row of zeros.
    rows.push_back({nullptr, 0, nullptr, 0});
    return rows;
  }();
  return array.data();
}

const char* GetoptShortOptions() {
  // With the present rows this is ":o:j:qvh": a colon after a letter says that a value follows it.
  static const std::string letters = [] {
    std::string text = ":";  // a missing value is told apart from an unknown option
    for (const TOption& o : ExportOptions()) {
      if (!o.Short) continue;
      text += o.Short;
      if (!o.Argument.empty()) text += ':';
    }
    return text;
  }();
  return letters.c_str();
}

std::string HelpText() {
  std::string help = Tr(kHelpStart);
  const std::string indent(kHelpColumn, ' ');
  for (const TOption& option : ExportOptions()) {
    // The words need two blanks before them: "  -o, --output=FOLDER" is 21 wide, and 21 + 2 = 23
    // just fits, while "      --files-from=FILE" is 23 wide and sends its words to the next line.
    std::string column = OptionColumn(option);
    // A column too wide for its words' start puts them on the next line.
    column += column.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - column.size(), ' ')
                                               : "\n" + indent;
    std::vector<std::string> range;
    if (option.Range)
      range = {std::to_string(option.Range->Low), std::to_string(option.Range->High)};
    // The text is translated before the numbers go in, since the translation is looked up by the
    // English with its "%s".
    const std::string words = FormatMessage(Tr(option.Help), range);
    help += column;
    // Each line break in the words is followed by the indent, so that the later lines start below
    // the first.
    for (const char c : words) help += c == '\n' ? "\n" + indent : std::string(1, c);
    help += '\n';
  }
  return help + Tr(kHelpEnd);
}

std::string WrittenName(const TOption& option, const std::string& given) {
  // "-j0" is told as "-j", "--jobs=0" as "--jobs". A long name that getopt_long took shortened, as
  // "--job", is told in full.
  if (option.Short && given.substr(0, 2) != "--") return std::string("-") + option.Short;
  return "--" + std::string(option.Name);
}

int NumberIn(const TOption& option, const std::string& value, const std::string& given) {
  // option must be a row with a Range, as the Number rows are.
  const TRange& range = *option.Range;
  // At most nine digits, leading zeros counted, so the largest is 999,999,999: it fits an int of
  // 32 bits, and stoi cannot overflow.
  const bool digits = !value.empty() && value.size() <= 9 && AllDigits(value);
  // -1 stands for a text that is no number and lies below the Low of every row, so the range test
  // refuses it too. A row with a negative Low would let such text through.
  const int number = digits ? std::stoi(value) : -1;
  if (number >= range.Low && number <= range.High) return number;
  // The order is that of the Refusal's placeholders. --delay=5 gives "--delay", "10", "10000" and
  // the quoted 5; --jobs=0 leaves the highest out.
  std::vector<std::string> args = {WrittenName(option, given), std::to_string(range.Low)};
  if (range.High != TRange::Unbounded) args.push_back(std::to_string(range.High));
  args.push_back(QuotedName(value));
  throw EUsageError(range.Refusal, args);
}

// Keep these in lower case: ParseLowSpeed lowers the user's text before it looks for it here, and
// compares with "low" by itself.
std::vector<std::string_view> SpeedWords() {
  return {"high", "low"};
}

// ParseArguments calls this once all options are read, since --format may come after the option it
// rules out, or the format may come from the extension of -o's name.
void CheckFormatOptions(TExportFormat format, const std::vector<const TOption*>& given) {
  const TFormatInfo& info = FormatInfo(format);
  std::vector<const TOption*> refused;
  std::vector<std::string> lines;
  for (const TOption* option : given) {
    if (!option->AppliesTo || option->AppliesTo(info)) continue;
    // Comparing addresses is enough, as an option is one row of the table however it was written:
    // --slow given twice makes one line.
    if (std::find(refused.begin(), refused.end(), option) != refused.end()) continue;
    refused.push_back(option);
    lines.push_back(FormatMessage(Tr(kNotForFormat), {"--" + std::string(option->Name),
                                                      std::string(info.Name), FormatsOf(*option)}));
  }
  // Thrown only after the loop, so the user sees every misfit at once.
  if (!lines.empty()) throw EUsageError(lines);
}
