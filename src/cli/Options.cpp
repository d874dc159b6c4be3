#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "cli/CliText.h"
#include "cli/MemoryBudget.h"
#include "encoders/FrameEncode.h"
#include "export/ExportFormats.h"
#include "files/FilesInFlight.h"
#include "messages/Messages.h"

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

TExportFormat ParseFormat(const std::string& text) {
  const TFormatInfo* format = FindFormat(text);
  if (!format) throw EUsageError(kBadFormat, {text});
  return format->Format;
}

}  // namespace

TExportOptions ParseArguments(const std::vector<std::string>& args) {
  enum { kFormat = 256, kSpeed, kSlow, kDelay, kBounce, kLoop, kQuality, kMemory, kVersion };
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
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, kVersion},
                                        {nullptr, 0, nullptr, 0}};

  std::vector<std::string> texts = {std::string(kProgram)};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  TExportOptions options;
  bool low = false, slow = false;
  int delay = 0;  // --delay's, 0 when not given
  optind = 0;     // a fresh scan, also on a second call
  opterr = 0;     // the messages are ours
  for (;;) {
    const int option = getopt_long(argc, argv.data(), ":o:j:h", kLongOptions, nullptr);
    if (option == -1) break;
    const std::string value = optarg ? optarg : "";
    const std::string given = argv[optind - 1];  // the option as written
    switch (option) {
      case 'o':
        options.OutputFolder = value;
        break;
      case 'j':
        options.Jobs = ParseNumber(value, 1, 999'999'999);
        if (options.Jobs < 0)
          throw EUsageError(kBadJobs, {given.substr(0, 2) == "--" ? "--jobs" : "-j", value});
        options.Jobs = std::min(options.Jobs, kMaxJobs);
        break;
      case kFormat:
        options.Settings.Format = ParseFormat(value);
        break;
      case kSpeed:
        if (value != "high" && value != "low") throw EUsageError(kBadSpeed, {value});
        low = value == "low";
        break;
      case kSlow:
        slow = true;
        break;
      case kDelay:
        delay = ParseNumber(value, kMinDelayMs, kMaxDelayMs);
        if (delay < 0) throw EUsageError(kBadDelay, {"--delay", value});
        break;
      case kBounce:
        options.Settings.Animation.Bounce = true;
        break;
      case kLoop:
        options.Settings.Animation.Loops = ParseNumber(value, 0, MaxAnimationLoops);
        if (options.Settings.Animation.Loops < 0) throw EUsageError(kBadLoop, {"--loop", value});
        break;
      case kQuality:
        options.Settings.Animation.Quality = ParseNumber(value, 0, MaxQuality);
        if (options.Settings.Animation.Quality < 0) {
          throw EUsageError(kBadQuality, {"--quality", value});
        }
        break;
      case kMemory: {
        const std::optional<std::uint64_t> bytes = ParseMemorySize(value);
        if (!bytes) throw EUsageError(kBadMemory, {"--memory", value});
        options.Memory = *bytes;
        break;
      }
      case 'h':
        options.Help = true;
        return options;
      case kVersion:
        options.Version = true;
        return options;
      case ':':
        throw EUsageError(optopt == 'o' ? kNoFolder : kNoValue, {given});
      default:  // '?'
        if (optopt > 0 && optopt < 128 && std::isgraph(optopt)) {
          throw EUsageError(kInvalidOption, {std::string(1, static_cast<char>(optopt))});
        }
        throw EUsageError(kUnknownOption, {given});
    }
  }
  options.Settings.Animation.FrameDelayMs = delay > 0 ? delay : PlaybackDelayMs(low, slow);
  options.Sheets.assign(argv.begin() + optind, argv.end() - 1);  // as getopt_long reordered them
  if (options.Sheets.empty()) throw EUsageError(kNoSheet);
  if (options.OutputFolder == StandardOutput) {
    const TFormatInfo& format = FormatInfo(options.Settings.Format);
    if (!format.Animation()) throw EUsageError(kStdoutFrames, {std::string(format.Name)});
    if (options.Sheets.size() > 1) {
      throw EUsageError(kStdoutSheets, {std::to_string(options.Sheets.size())});
    }
  }
  return options;
}

EUsageError::EUsageError(const char* english, const std::vector<std::string>& args)
    : std::runtime_error(FormatMessage(Tr(english), args)) {}

bool ReportUsage(const EUsageError& error, const TTextSink& err) {
  const std::string text = error.what();
  bool written = true;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    written = err(std::string(kProgram) + ": " + text.substr(start, end - start) + "\n") && written;
    start = end + 1;
  }
  return err(std::string(Tr(kSeeHelp)) + "\n") && written;
}
