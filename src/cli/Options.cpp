#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "cli/CliText.h"
#include "cli/FormatOptions.h"
#include "encoders/FrameEncode.h"
#include "export/ExportFormats.h"
#include "files/FilesInFlight.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// The largest -j taken: each sheet under way writes one file at a time, and more threads than
// files that may be in flight together would only wait.
constexpr int kMaxJobs = MaxFilesInFlight;

// --delay's range: below 10 ms a GIF frame would last no hundredth of a second.
constexpr int kMinDelayMs = 10;
constexpr int kMaxDelayMs = 10000;

// text as a whole number from low to high (at most nine digits), or -1.
int ParseNumber(const std::string& text, int low, int high) {
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int number = digits ? std::stoi(text) : -1;
  return number >= low && number <= high ? number : -1;
}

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

}  // namespace

TExportOptions ParseArguments(const std::vector<std::string>& args) {
  enum {
    kFormat = 256,
    kSpeed,
    kSlow,
    kDelay,
    kBounce,
    kLoop,
    kQuality,
    kMemory,
    kVersion,
    kSubfolders,
    kStrict
  };
  static const option kLongOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"jobs", required_argument, nullptr, 'j'},
                                        {"format", required_argument, nullptr, kFormat},
                                        {"speed", required_argument, nullptr, kSpeed},
                                        {"slow", no_argument, nullptr, kSlow},
                                        {"delay", required_argument, nullptr, kDelay},
                                        {"bounce", no_argument, nullptr, kBounce},
                                        {"loop", required_argument, nullptr, kLoop},
                                        {"quality", required_argument, nullptr, kQuality},
                                        {"memory", required_argument, nullptr, kMemory},
                                        {"subfolders", no_argument, nullptr, kSubfolders},
                                        {"strict", no_argument, nullptr, kStrict},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, kVersion},
                                        {nullptr, 0, nullptr, 0}};

  TGetoptLine line(kProgram, args);

  TExportOptions options;
  bool low = false, slow = false;
  int delay = 0;                        // --delay's, 0 when not given
  std::vector<std::string_view> named;  // the long options given, for CheckFormatOptions
  for (;;) {
    int index = -1;
    const int option = getopt_long(line.Count(), line.Values(), ":o:j:h", kLongOptions, &index);
    if (option == -1) break;
    if (index >= 0) named.push_back(kLongOptions[index].name);
    const std::string value = optarg ? optarg : "";
    const std::string given = line.Last();  // the option as written
    switch (option) {
      case 'o':
        options.OutputFolder = value;
        break;
      case 'j':
        options.Jobs = ParseNumber(value, 1, 999'999'999);
        if (options.Jobs < 0) {
          throw EUsageError(kBadJobs,
                            {given.substr(0, 2) == "--" ? "--jobs" : "-j", QuotedName(value)});
        }
        options.Jobs = std::min(options.Jobs, kMaxJobs);
        break;
      case kFormat:
        options.Settings.Format = ParseFormat(value);
        break;
      case kSpeed: {
        const std::string speed = Lowered(value);
        if (speed != "high" && speed != "low") throw EUsageError(kBadSpeed, {QuotedName(value)});
        low = speed == "low";
        break;
      }
      case kSlow:
        slow = true;
        break;
      case kDelay:
        delay = ParseNumber(value, kMinDelayMs, kMaxDelayMs);
        if (delay < 0) throw EUsageError(kBadDelay, {"--delay", QuotedName(value)});
        break;
      case kBounce:
        options.Settings.Animation.Bounce = true;
        break;
      case kLoop:
        options.Settings.Animation.Loops = ParseNumber(value, 0, MaxAnimationLoops);
        if (options.Settings.Animation.Loops < 0) {
          throw EUsageError(kBadLoop, {"--loop", QuotedName(value)});
        }
        break;
      case kQuality:
        options.Settings.Animation.Quality = ParseNumber(value, 0, MaxQuality);
        if (options.Settings.Animation.Quality < 0) {
          throw EUsageError(kBadQuality, {"--quality", QuotedName(value)});
        }
        break;
      case kMemory: {
        const std::optional<std::uint64_t> bytes = ParseMemorySize(value);
        if (!bytes) throw EUsageError(kBadMemory, {"--memory", QuotedName(value)});
        options.Memory = *bytes;
        options.MemoryText = value;
        break;
      }
      case kSubfolders:
        options.Subfolders = true;
        break;
      case kStrict:
        options.Settings.Strict = true;
        break;
      case 'h':
        options.Help = true;
        return options;
      case kVersion:
        options.Version = true;
        return options;
      case ':':
        throw EUsageError(optopt == 'o' ? kNoFolder : kNoValue, {QuotedName(given)});
      default:  // '?'
        throw UnknownOption(given, optopt);
    }
  }
  CheckFormatOptions(options.Settings.Format, named);
  options.Settings.Animation.FrameDelayMs = delay > 0 ? delay : PlaybackDelayMs(low, slow);
  options.Sheets = line.Operands();
  if (options.Sheets.empty()) throw EUsageError(kNoSheet);
  if (options.OutputFolder == StandardOutput) {
    const TFormatInfo& format = FormatInfo(options.Settings.Format);
    if (!format.Animation()) throw EUsageError(kStdoutFrames, {std::string(format.Name)});
    if (options.Sheets.size() > 1) {
      throw EUsageError(kStdoutSheets, {std::to_string(options.Sheets.size())});
    }
    if (options.Subfolders) throw EUsageError(kStdoutSubfolders);
  }
  return options;
}
