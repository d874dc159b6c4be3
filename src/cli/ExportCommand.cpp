#include "cli/ExportCommand.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "MemoryLimit.h"
#include "cli/ExportSheet.h"
#include "cli/MemoryBudget.h"

#ifndef KINOQ_VERSION
#define KINOQ_VERSION "0"
#endif

namespace {

constexpr std::string_view kProgram = "kinoquad-export";

constexpr std::string_view kHelp =
    "使い方: kinoquad-export [オプション] シート.jpg...\n"
    "\n"
    "16 分割撮影の JPEG シートを 16 コマに切り分け、Kinoq01.bmp から Kinoq16.bmp までの\n"
    "24 ビット BMP ファイルに書き出します。幅 1280 ピクセルのシートは 288 × 216、\n"
    "それ以外の幅のシートは 144 × 108 ピクセルのコマになります。\n"
    "シートが一つなら出力フォルダにそのまま書き出します。複数なら出力フォルダの中に\n"
    "シートのファイル名から拡張子を除いた名前のフォルダを作り、それぞれそこへ書き出します。\n"
    "同じ名前のファイルは置き換えます。\n"
    "\n"
    "オプション:\n"
    "  -o FOLDER   出力フォルダ (省略時は現在のフォルダ)\n"
    "  -j N        同時に処理するシートの数 (省略時はプロセッサの数)\n"
    "  --memory SIZE\n"
    "              同時に処理するシートが使うメモリの上限 (512M、2G など。省略時は使える\n"
    "              メモリの半分)。超えるシートは他のシートが終わるのを待ち、一枚で超える\n"
    "              シートは書き出しません\n"
    "  --help      この説明を表示して終了します\n"
    "  --version   バージョンを表示して終了します\n"
    "\n"
    "終了ステータス: 0 すべて書き出しました / 1 書き出せなかったシートがあります /\n"
    "2 コマンドラインに誤りがあります\n";

constexpr std::string_view kNoSheet = "シートを指定してください";
constexpr std::string_view kUnknownOption = "不明なオプションです: %s";
constexpr std::string_view kNoFolder = "-o の後に出力フォルダを指定してください";
constexpr std::string_view kBadJobs = "-j の後には 1 以上の整数を指定してください: %s";
constexpr std::string_view kBadMemory =
    "--memory の後には 512M や 2G のような大きさを指定してください: %s";
constexpr std::string_view kSameFolder = "%s と %s は同じフォルダ %s に書き出すことになります";
constexpr std::string_view kSeeHelp = "使い方は kinoquad-export --help で表示されます";
constexpr std::string_view kProgress = "書き出し中 %s 枚";

// The largest -j taken; more threads than that would only cost memory.
constexpr int kMaxJobs = 256;

int ParseJobs(const std::string& text) {
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int jobs = digits ? std::stoi(text) : 0;
  if (jobs < 1) throw EUsageError(FormatMessage(kBadJobs, text));
  return std::min(jobs, kMaxJobs);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Exports one sheet; the failure's text, or empty when the sheet was written.
std::string RunJob(const TSheetJob& job, TMemoryBudget& budget) {
  try {
    ExportSheet(job.Sheet, job.Folder, job.MakeFolder, &budget);
    return {};
  } catch (...) {
    return ReportText(ErrorMessage(std::current_exception()));
  }
}

// Prints the results in the order of the arguments as they come in, with the progress line.
class TReporter {
 public:
  TReporter(const TTextSink& err, bool progress, std::size_t total)
      : err_(err), progress_(progress), total_(total) {}

  void Failure(const TSheetJob& job, const std::string& text) {
    ClearProgress();
    err_(job.Sheet + ": " + text + "\n");
  }
  void Progress(std::size_t finished) {
    if (!progress_) return;
    const std::string count = std::to_string(finished) + "/" + std::to_string(total_);
    err_("\r" + FormatMessage(kProgress, count) + "\x1b[K");
    shown_ = true;
  }
  void ClearProgress() {
    if (!shown_) return;
    err_("\r\x1b[K");
    shown_ = false;
  }

 private:
  const TTextSink& err_;
  bool progress_;
  std::size_t total_;
  bool shown_ = false;
};

// Runs the jobs on up to `workers` threads, their memory within budget; returns whether every
// sheet was written.
bool RunJobs(const std::vector<TSheetJob>& jobs, int workers, TMemoryBudget& budget,
             TReporter& reporter) {
  struct TResult {
    bool done = false;
    std::string failure;
  };
  std::vector<TResult> results(jobs.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, finished = 0;

  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (next == jobs.size()) return;
        i = next++;
      }
      std::string failure = RunJob(jobs[i], budget);
      {
        std::lock_guard lock(mutex);
        results[i] = {true, std::move(failure)};
        ++finished;
      }
      changed.notify_one();
    }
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

  bool allWritten = true;
  std::size_t printed = 0, shown = 0;
  reporter.Progress(0);
  std::unique_lock lock(mutex);
  while (printed < jobs.size()) {
    changed.wait(lock, [&] { return results[printed].done || finished != shown; });
    for (; printed < jobs.size() && results[printed].done; ++printed) {
      if (results[printed].failure.empty()) continue;
      allWritten = false;
      reporter.Failure(jobs[printed], results[printed].failure);
    }
    shown = finished;
    if (printed < jobs.size()) reporter.Progress(shown);
  }
  lock.unlock();
  reporter.ClearProgress();
  return allWritten;  // the threads join here
}

}  // namespace

TExportOptions ParseArguments(const std::vector<std::string>& args) {
  TExportOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.Sheets.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      options.Help = true;
      return options;
    } else if (arg == "--version") {
      options.Version = true;
      return options;
    } else if (arg == "--memory" || arg.rfind("--memory=", 0) == 0) {
      const bool joined = arg.size() > 8;
      const std::string value = joined ? arg.substr(9) : i + 1 < args.size() ? args[++i] : "";
      const std::optional<std::uint64_t> bytes = ParseMemorySize(value);
      if (!bytes) throw EUsageError(FormatMessage(kBadMemory, value));
      options.Memory = *bytes;
    } else if (arg[1] == 'o' || arg[1] == 'j') {
      // The value follows, joined ("-oout") or as the next argument.
      std::string value;
      if (arg.size() > 2) {
        value = arg.substr(2);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else if (arg[1] == 'o') {
        throw EUsageError(std::string(kNoFolder));
      }
      if (arg[1] == 'o') {
        options.OutputFolder = value;
      } else {
        options.Jobs = ParseJobs(value);
      }
    } else {
      throw EUsageError(FormatMessage(kUnknownOption, arg));
    }
  }
  if (options.Sheets.empty()) throw EUsageError(std::string(kNoSheet));
  return options;
}

std::vector<TSheetJob> PlanSheets(const std::vector<std::string>& sheets,
                                  const std::string& outputFolder) {
  if (sheets.size() == 1) return {{sheets[0], outputFolder, false}};

  std::vector<TSheetJob> jobs;
  std::map<std::string, std::size_t> owners;  // sub-folder -> the first sheet that goes there
  std::string clashes;
  for (const std::string& sheet : sheets) {
    const std::string name = std::filesystem::path(sheet).filename().stem().string();
    const std::string folder = JoinPath(outputFolder, name);
    const auto [owner, added] = owners.emplace(folder, jobs.size());
    if (!added) {
      if (!clashes.empty()) clashes += '\n';
      clashes += FormatMessage(
          FormatMessage(FormatMessage(kSameFolder, jobs[owner->second].Sheet), sheet), folder);
    }
    jobs.push_back({sheet, folder, true});
  }
  if (!clashes.empty()) throw EUsageError(clashes);
  return jobs;
}

int RunExportCommand(const std::vector<std::string>& args, const TTextSink& out,
                     const TTextSink& err, bool errIsTerminal) {
  TExportOptions options;
  std::vector<TSheetJob> jobs;
  try {
    options = ParseArguments(args);
    if (options.Help) {
      out(kHelp);
      return kExitWritten;
    }
    if (options.Version) {
      out(std::string(kProgram) + " " + KINOQ_VERSION + "\n");
      return kExitWritten;
    }
    jobs = PlanSheets(options.Sheets, options.OutputFolder);
  } catch (const EUsageError& e) {
    // One message a line (several when sheets clash), each with its full stop.
    const std::string text = std::string(e.what()) + "\n" + std::string(kSeeHelp);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      err(std::string(kProgram) + ": " + ReportText(text.substr(start, end - start)) + "\n");
      start = end + 1;
    }
    return kExitUsage;
  }

  const int workers = options.Jobs > 0
                          ? options.Jobs
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  TReporter reporter(err, errIsTerminal && jobs.size() > 1, jobs.size());
  TMemoryBudget budget(options.Memory > 0 ? options.Memory : SystemMemoryLimit());
  const bool allWritten = RunJobs(jobs, workers, budget, reporter);
  return allWritten ? kExitWritten : kExitFailed;
}
