#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "cli/CliText.h"
#include "cli/OptionTable.h"
#include "export/ExportFormats.h"
#include "export/FrameList.h"
#include "files/FilesInFlight.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// The largest -j taken: each sheet under way has up to its sixteen frame files in flight at once
// (they take their names together, once the sheet is decoded), and more threads than that
// allows would only wait.
constexpr int kMaxJobs = MaxFilesInFlight / FrameCount;

// Option values are taken in either case.
std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TExportFormat ParseFormat(const std::string& text) {
  const TFormatInfo* format = FindFormat(Lowered(text));
  if (!format) throw EUsageError(kBadFormat, {QuotedName(text)});
  return format->Format;
}

// --speed's value: true for low.
bool ParseLowSpeed(const std::string& text) {
  const std::vector<std::string_view> speeds = SpeedWords();
  const std::string speed = Lowered(text);
  if (std::find(speeds.begin(), speeds.end(), speed) == speeds.end()) {
    throw EUsageError(kBadSpeed, {QuotedName(text)});
  }
  return speed == "low";
}

// --frames's list, as indexes; refused naming its first bad part.
std::vector<int> ParseFrames(const TOption& option, const std::string& text,
                             const std::string& written) {
  TFrameList list = ParseFrameList(text);
  if (list.Frames.empty()) {
    throw EUsageError(kBadFrames, {WrittenName(option, written), QuotedName(list.BadPart)});
  }
  return std::move(list.Frames);
}

// The animation format of -o's name when it is one animation's file: a name with an
// animation's extension that is no folder (nor ends as one, "ball.gif/"); nullptr otherwise.
const TFormatInfo* OutputFileFormat(const std::string& output) {
  if (output.empty() || output == StandardOutput || output.back() == '/') return nullptr;
  std::error_code error;
  if (std::filesystem::is_directory(output, error)) return nullptr;
  return AnimationOfFileName(output);
}

// Refuses the file name of -o (its format named) where it cannot be one animation's file.
void CheckOutputFile(const TExportOptions& options, const TFormatInfo& named, bool formatGiven) {
  const TFormatInfo& format = FormatInfo(options.Settings.Format);
  const std::string name = QuotedName(options.OutputFolder);
  if (formatGiven && !format.Animation()) {
    throw EUsageError(kFileFrames, {name, std::string(format.Name)});
  }
  if (format.Format != named.Format) {
    throw EUsageError(kFileFormat, {name, std::string(named.Name), std::string(format.Name)});
  }
  if (options.Sheets.size() > 1) {
    throw EUsageError(kFileSheets, {name, std::to_string(options.Sheets.size())});
  }
  if (options.Subfolders || options.FilesFrom) throw EUsageError(kFileSubfolders, {name});
}

// "dir/ball.gif": its folder "dir" ("" for the current folder, "/" for the root) and name.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

TExportOptions ParseArguments(const std::vector<std::string>& args, TTerminals terminals) {
  TGetoptLine line(kProgram, args);

  TExportOptions options;
  bool low = false, slow = false;
  int delay = 0;  // --delay's, 0 when not given
  bool formatGiven = false;
  std::vector<const TOption*> given;  // for CheckFormatOptions
  for (;;) {
    const int value =
        getopt_long(line.Count(), line.Values(), GetoptShortOptions(), GetoptOptions(), nullptr);
    if (value == -1) break;
    const std::string text = optarg ? optarg : "";
    const std::string written = line.Last();  // the option as written
    if (value == ':') {
      const TOption* option = OptionOfValue(optopt);
      const bool folder = option && option->Value == TValue::Folder;
      throw EUsageError(folder ? kNoFolder : kNoValue, {QuotedName(written)});
    }
    const TOption* option = OptionOfValue(value);
    if (!option) throw UnknownOption(written, optopt);  // '?'
    given.push_back(option);
    switch (option->Id) {
      case TOptionId::Output:
        options.OutputFolder = text;
        break;
      case TOptionId::Jobs:
        options.Jobs = std::min(NumberIn(*option, text, written), kMaxJobs);
        break;
      case TOptionId::Subfolders:
        options.Subfolders = true;
        break;
      case TOptionId::Strict:
        options.Settings.Strict = true;
        break;
      case TOptionId::Format:
        options.Settings.Format = ParseFormat(text);
        formatGiven = true;
        break;
      case TOptionId::Frames:
        options.Settings.Choice.Frames = ParseFrames(*option, text, written);
        break;
      case TOptionId::Scale:
        options.Settings.Choice.Scale = NumberIn(*option, text, written);
        break;
      case TOptionId::Speed:
        low = ParseLowSpeed(text);
        break;
      case TOptionId::Slow:
        slow = true;
        break;
      case TOptionId::Delay:
        delay = NumberIn(*option, text, written);
        break;
      case TOptionId::Bounce:
        options.Settings.Animation.Bounce = true;
        break;
      case TOptionId::Loop:
        options.Settings.Animation.Loops = NumberIn(*option, text, written);
        break;
      case TOptionId::Quality:
        options.Settings.Animation.Quality = NumberIn(*option, text, written);
        break;
      case TOptionId::Memory: {
        const std::optional<std::uint64_t> bytes = ParseMemorySize(text);
        if (!bytes)
          throw EUsageError(kBadMemory, {WrittenName(*option, written), QuotedName(text)});
        options.Memory = *bytes;
        options.MemoryText = text;
        break;
      }
      case TOptionId::FilesFrom:
        options.FilesFrom = text;
        break;
      case TOptionId::Null:
        options.Null = true;
        break;
      case TOptionId::Quiet:
        options.Quiet = true;
        break;
      case TOptionId::Verbose:
        options.Verbose = true;
        break;
      case TOptionId::Help:
        options.Help = true;
        break;
      case TOptionId::Version:
        options.Version = true;
        break;
      case TOptionId::Count:
        break;
    }
    if (option->Ends) return options;
  }
  // A file's extension names the format that --format does not.
  const TFormatInfo* named = OutputFileFormat(options.OutputFolder);
  if (named && !formatGiven) options.Settings.Format = named->Format;
  CheckFormatOptions(options.Settings.Format, given);
  options.Settings.Animation.FrameDelayMs = delay > 0 ? delay : PlaybackDelayMs(low, slow);
  options.Sheets = line.Operands();
  const bool list = options.FilesFrom.has_value();
  if (options.Sheets.empty() && !list) throw EUsageError(kNoSheet);
  if (options.Null && !list) throw EUsageError(kNullWithoutList);
  if (options.Quiet && options.Verbose) throw EUsageError(kQuietVerbose);
  if (options.FilesFrom == StandardInput && std::find(options.Sheets.begin(), options.Sheets.end(),
                                                      StandardInput) != options.Sheets.end()) {
    throw EUsageError(kStdinList);
  }
  // A batch from a list goes into sub-folders however many names it holds.
  if (list) options.Subfolders = true;
  if (options.OutputFolder == StandardOutput) {
    const TFormatInfo& format = FormatInfo(options.Settings.Format);
    if (!format.Animation()) throw EUsageError(kStdoutFrames, {std::string(format.Name)});
    if (options.Sheets.size() > 1) {
      throw EUsageError(kStdoutSheets, {std::to_string(options.Sheets.size())});
    }
    if (options.Subfolders) throw EUsageError(kStdoutSubfolders);
    if (terminals.Output) throw EUsageError(kStdoutTerminal);
  }
  if (named) {
    CheckOutputFile(options, *named, formatGiven);
    std::tie(options.OutputFolder, options.Settings.Choice.FileName) =
        FolderAndName(options.OutputFolder);
  }
  if (terminals.Input && std::find(options.Sheets.begin(), options.Sheets.end(), StandardInput) !=
                             options.Sheets.end()) {
    throw EUsageError(kStdinTerminal);
  }
  return options;
}
