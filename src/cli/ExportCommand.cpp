#include "cli/ExportCommand.h"

#include <getopt.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/CliText.h"
#include "cli/MemoryBudget.h"
#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"

#ifndef KINOQ_VERSION
#define KINOQ_VERSION "0"
#endif

namespace {

constexpr std::string_view kProgram = "kinoquad-export";

// The English texts; po/ja.po holds their Japanese.
constexpr const char* kHelp =
    "Usage: kinoquad-export [OPTION]... SHEET...\n"
    "Cut 16-frame JPEG sheets (4 x 4 shots) into their frames: Kinoq01.bmp to\n"
    "Kinoq16.bmp, 24-bit BMP files. A sheet 1280 pixels wide gives frames of\n"
    "288 x 216 pixels, a sheet of any other width frames of 144 x 108.\n"
    "One sheet is written into the output folder itself. Several are written each\n"
    "into a sub-folder named after the sheet's file name without its extension;\n"
    "a name that makes no such folder (\"..jpg\", \"...jpg\", \"-\") gives sheet-N,\n"
    "N the sheet's place among the sheets. Missing folders are created, files of\n"
    "the same name replaced. SHEET \"-\" reads a sheet from standard input.\n"
    "The rows below the frames are not checked, so a sheet damaged only below the\n"
    "frames exports; a sheet decoded past damaged data is exported with a warning.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FOLDER  the output folder (the current folder by default)\n"
    "  -j, --jobs=N         sheets exported at once (one per processor by default)\n"
    "      --format=FORMAT  bmp (the default) or png: sixteen frame files;\n"
    "                       gif or webp: one animation, Kinoq.gif or Kinoq.webp\n"
    "      --speed=SPEED    the animation's speed: high (125 ms a frame, the\n"
    "                       default) or low (250 ms), as the window's buttons\n"
    "      --slow           four times slower (500 or 1000 ms a frame)\n"
    "      --loop=N         play the animation N times; 0 (the default): forever\n"
    "      --quality=Q      lossy WebP of quality Q (0 to 100); lossless by default\n"
    "      --memory=SIZE    the memory the sheets under way may take together, as\n"
    "                       512M or 2G (half the memory there is by default); a\n"
    "                       sheet waits while its need does not fit, and a sheet\n"
    "                       that alone needs more is not exported\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Exit status: 0 every sheet was written; 1 a sheet was not written, or a\n"
    "message could not be printed; 2 the command line cannot be run; 128+N stopped\n"
    "by signal N (130 for Ctrl-C): the sheets under way are finished first.\n";

constexpr const char* kNoSheet = "no sheet given";
constexpr const char* kUnknownOption = "unrecognized option '%s'";
constexpr const char* kInvalidOption = "invalid option -- '%s'";
constexpr const char* kNoFolder = "the output folder must follow %s";
constexpr const char* kNoValue = "a value must follow %s";
constexpr const char* kBadJobs = "%s takes a whole number of 1 or more: %s";
constexpr const char* kBadFormat = "unknown format: %s (bmp, png, gif or webp)";
constexpr const char* kBadSpeed = "unknown speed: %s (high or low)";
constexpr const char* kBadLoop = "%s takes a whole number from 0 to 65535: %s";
constexpr const char* kBadQuality = "%s takes a whole number from 0 to 100: %s";
constexpr const char* kBadMemory = "%s takes a size such as 512M or 2G: %s";
constexpr const char* kStdinTwice = "standard input (-) can be read only once";
constexpr const char* kSameFolder = "%s and %s would both be written into the folder %s";
constexpr const char* kSeeHelp = "Try 'kinoquad-export --help' for more information.";
constexpr const char* kProgress = "exporting: %s sheets";
constexpr const char* kDamaged = "warning: exported from damaged data (%s)";

// The largest -j taken; more threads than that would only cost memory.
constexpr int kMaxJobs = 256;
constexpr int kMaxLoops = 65535;  // what GIF and WebP can hold
constexpr int kMaxQuality = 100;

// The signal that stopped the run, 0 while none has. Lock-free, so safe in a handler.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void StopOnSignal(int signal) {
  if (stopSignal.exchange(signal) == 0) return;
  // A second one: the default action, at once.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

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

// Whether name, as a folder inside another, stays inside it.
bool StaysInside(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

struct TJobResult {
  bool Done = false;
  std::string Failure;  // the reason, or empty when the sheet was written
  std::string Warning;  // the library's first warning of a sheet written from damaged data
};

// Exports one sheet.
TJobResult RunJob(const TSheetJob& job, const TExportSettings& settings, TMemoryBudget& budget) {
  try {
    return {true, {}, ExportSheet(job.Sheet, job.Folder, settings, &budget)};
  } catch (...) {
    return {true, FailureText(std::current_exception()), {}};
  }
}

// Prints the results in the order of the arguments as they come in, with the progress line.
// Each call says whether its text could be written.
class TReporter {
 public:
  TReporter(const TTextSink& err, bool progress, std::size_t total)
      : err_(err), progress_(progress), total_(total) {}

  bool Result(const TSheetJob& job, const TJobResult& result) {
    if (result.Failure.empty() && result.Warning.empty()) return true;
    const std::string reason =
        result.Failure.empty() ? FormatMessage(Tr(kDamaged), result.Warning) : result.Failure;
    return ClearProgress() && err_(std::string(kProgram) + ": " + job.Sheet + ": " + reason + "\n");
  }
  bool Progress(std::size_t finished) {
    if (!progress_) return true;
    const std::string count = std::to_string(finished) + "/" + std::to_string(total_);
    shown_ = true;
    return err_("\r" + FormatMessage(Tr(kProgress), count) + "\x1b[K");
  }
  bool ClearProgress() {
    if (!shown_) return true;
    shown_ = false;
    return err_("\r\x1b[K");
  }

 private:
  const TTextSink& err_;
  bool progress_;
  std::size_t total_;
  bool shown_ = false;
};

struct TRunOutcome {
  bool AllWritten = true;
  bool Reported = true;  // every report could be written
};

// Runs the jobs on up to `workers` threads. No job starts once a stop signal has come or a report
// could not be written; those under way are finished.
TRunOutcome RunJobs(const std::vector<TSheetJob>& jobs, const TExportSettings& settings,
                    int workers, TMemoryBudget& budget, TReporter& reporter) {
  std::vector<TJobResult> results(jobs.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, finished = 0;
  bool halted = false;  // a report failed
  const auto stopped = [&] { return halted || stopSignal.load() != 0; };

  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (next == jobs.size() || stopped()) break;
        i = next++;
      }
      TJobResult result = RunJob(jobs[i], settings, budget);
      {
        std::lock_guard lock(mutex);
        results[i] = std::move(result);
        ++finished;
      }
      changed.notify_one();
    }
    changed.notify_one();  // the reporter waits for no more
  };

  // A single sheet runs here: a thread would cost a sizeable part of a small sheet. Several run
  // on workers, also with -j 1, so that this thread reports as they finish.
  std::vector<std::jthread> threads;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(workers), jobs.size());
  try {
    for (std::size_t t = 0; jobs.size() > 1 && t < count; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: those that started do the work, or this one alone.
  }
  if (threads.empty()) work();

  TRunOutcome outcome;
  std::size_t printed = 0, shown = 0;
  outcome.Reported = reporter.Progress(0);
  std::unique_lock lock(mutex);
  halted = !outcome.Reported;
  // Jobs start in order, so once nothing is under way after a stop, every started one is done.
  const auto over = [&] { return stopped() && finished == next; };
  while (printed < jobs.size()) {
    changed.wait(lock, [&] { return results[printed].Done || finished != shown || over(); });
    for (; printed < jobs.size() && results[printed].Done; ++printed) {
      if (!results[printed].Failure.empty()) outcome.AllWritten = false;
      if (!reporter.Result(jobs[printed], results[printed])) halted = true;
    }
    shown = finished;
    if (over()) break;
    if (printed < jobs.size() && !reporter.Progress(shown)) halted = true;
  }
  if (printed < jobs.size()) outcome.AllWritten = false;
  lock.unlock();
  if (!reporter.ClearProgress()) halted = true;
  outcome.Reported = !halted;
  return outcome;  // the threads join here
}

// Writes a usage error's lines, each under the program's name, then where to find help.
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

}  // namespace

EUsageError::EUsageError(const char* english, const std::vector<std::string>& args)
    : std::runtime_error(FormatMessage(Tr(english), args)) {}

TExportOptions ParseArguments(const std::vector<std::string>& args) {
  enum { kFormat = 256, kSpeed, kSlow, kLoop, kQuality, kMemory, kVersion };
  static const option kLongOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"jobs", required_argument, nullptr, 'j'},
                                        {"format", required_argument, nullptr, kFormat},
                                        {"speed", required_argument, nullptr, kSpeed},
                                        {"slow", no_argument, nullptr, kSlow},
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
  optind = 0;  // a fresh scan, also on a second call
  opterr = 0;  // the messages are ours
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
      case kLoop:
        options.Settings.Animation.Loops = ParseNumber(value, 0, kMaxLoops);
        if (options.Settings.Animation.Loops < 0) throw EUsageError(kBadLoop, {"--loop", value});
        break;
      case kQuality:
        options.Settings.Animation.Quality = ParseNumber(value, 0, kMaxQuality);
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
  options.Settings.Animation.FrameDelayMs = PlaybackDelayMs(low, slow);
  options.Sheets.assign(argv.begin() + optind, argv.end() - 1);  // as getopt_long reordered them
  if (options.Sheets.empty()) throw EUsageError(kNoSheet);
  return options;
}

std::vector<TSheetJob> PlanSheets(const std::vector<std::string>& sheets,
                                  const std::string& outputFolder) {
  if (std::count(sheets.begin(), sheets.end(), StandardInput) > 1) {
    throw EUsageError(kStdinTwice);
  }
  if (sheets.size() == 1) return {{sheets[0], outputFolder}};

  std::vector<TSheetJob> jobs;
  std::map<std::string, std::size_t> owners;  // sub-folder -> the first sheet that goes there
  std::vector<std::string> clashes;
  for (const std::string& sheet : sheets) {
    std::string name = std::filesystem::path(sheet).filename().stem().string();
    if (sheet == StandardInput || !StaysInside(name)) {
      name = "sheet-" + std::to_string(jobs.size() + 1);
    }
    const std::string folder = PathInFolder(outputFolder, name);
    const auto [owner, added] = owners.emplace(folder, jobs.size());
    if (!added)
      clashes.push_back(FormatMessage(Tr(kSameFolder), {jobs[owner->second].Sheet, sheet, folder}));
    jobs.push_back({sheet, folder});
  }
  if (!clashes.empty()) {
    std::string text;
    for (const std::string& clash : clashes) text += (text.empty() ? "" : "\n") + clash;
    throw EUsageError(text);
  }
  return jobs;
}

int RunExportCommand(const std::vector<std::string>& args, const TTextSink& out,
                     const TTextSink& err, bool errIsTerminal) {
  TExportOptions options;
  std::vector<TSheetJob> jobs;
  try {
    options = ParseArguments(args);
    if (options.Help) return out(Tr(kHelp)) ? ExitWritten : ExitFailed;
    if (options.Version) {
      return out(std::string(kProgram) + " " + KINOQ_VERSION + "\n") ? ExitWritten : ExitFailed;
    }
    jobs = PlanSheets(options.Sheets, options.OutputFolder);
  } catch (const EUsageError& e) {
    ReportUsage(e, err);
    return ExitUsage;
  }

  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int workers = options.Jobs > 0 ? options.Jobs : processors;
  if (workers <= processors) {
    // A few sheets at a time: keep freed memory for the next sheet instead of handing it back to
    // the system and taking page faults for it again (a third of the time of a small sheet).
    // With many more sheets in flight than processors, such a heap fragments without bound
    // (2 GB after 900 sheets at -j 64), so there glibc's defaults stay: no faster, but bounded.
    // Blocks of 32 MB and more (a progressive picture's coefficients, a bitmap of many
    // megapixels) still go back at once, so that the memory budget holds but for what each
    // worker keeps below that; lower thresholds cost a third of the batch's speed.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  }
  TReporter reporter(err, errIsTerminal && jobs.size() > 1, jobs.size());
  TMemoryBudget budget(options.Memory > 0 ? options.Memory : SystemMemoryLimit());
  const TRunOutcome outcome = RunJobs(jobs, options.Settings, workers, budget, reporter);
  if (const int signal = stopSignal.load()) return 128 + signal;
  return outcome.AllWritten && outcome.Reported ? ExitWritten : ExitFailed;
}

void InstallSignalHandlers() {
  IgnoreWriteSignals();
  // SA_RESTART: the calls under way go on; the flag is looked at between sheets.
  struct sigaction stop {};
  stop.sa_handler = StopOnSignal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
}
