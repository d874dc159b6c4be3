#include "cli/BatchRun.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/CliText.h"
#include "cli/MemoryBudget.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// Exports one sheet into its folder once no other sheet has claimed that folder.
TJobResult RunJob(const TSheetJob& job, const TExportSettings& settings, TMemoryBudget& budget,
                  TFolderClaims& claims) {
  const auto claim = [&](const std::string& folder) {
    if (std::string clash = claims.Claim(folder, job.Sheet); !clash.empty()) {
      throw EUsageError(clash);
    }
  };
  try {
    return {true, {}, ExportSheet(job.Sheet, job.Folder, settings, &budget, claim)};
  } catch (const EUsageError& clash) {
    return {true, clash.what(), {}};
  } catch (...) {
    return {true, FailureText(std::current_exception(), job.Sheet), {}};
  }
}

// The folder as the user would name it: the current one is ".".
std::string FolderShown(const std::string& folder) {
  return folder.empty() ? "." : folder;
}

}  // namespace

bool TReporter::Line(const std::string& text) {
  return ClearProgress() && err_(std::string(kProgram) + ": " + text + "\n");
}

bool TReporter::Result(const TSheetJob& job, const TJobResult& result) {
  std::vector<std::string> reasons;
  if (!result.Failure.empty()) reasons.push_back(result.Failure);
  ++(result.Failure.empty() ? written_ : failed_);
  const TSheetWarnings& warnings = result.Warnings;
  if (report_ == TReport::Quiet) {
    // errors only
  } else if (!warnings.Edge.empty()) {
    const EKinoqError edge(msg::FramesOutside, {warnings.Edge, warnings.Need});
    reasons.push_back(FormatMessage(Tr(kWarning), FailureText(std::make_exception_ptr(edge))));
  }
  if (report_ != TReport::Quiet && !warnings.Damage.empty()) {
    reasons.push_back(FormatMessage(Tr(kDamaged), warnings.Damage));
  }
  if (report_ == TReport::Verbose && result.Failure.empty()) {
    reasons.push_back(
        job.Folder == StandardOutput ? Tr(kWrittenToStdout)
        : fileName_.empty()
            ? FormatMessage(Tr(kWrittenInto), QuotedName(FolderShown(job.Folder)))
            : FormatMessage(Tr(kWrittenTo), QuotedName(PathInFolder(job.Folder, fileName_))));
  }
  bool written = true;
  for (const std::string& reason : reasons) {
    written = Line(QuotedName(job.Sheet) + ": " + reason) && written;
  }
  return written;
}

bool TReporter::Finish() {
  if (report_ != TReport::Verbose) return ClearProgress();
  return Line(
      FormatMessage(Tr(kWrittenCount), {std::to_string(written_), std::to_string(failed_)}));
}

bool TReporter::Progress(std::size_t finished) {
  if (!progress_) return true;
  const std::string count = std::to_string(finished) + "/" + std::to_string(total_);
  shown_ = true;
  return err_("\r" + FormatMessage(Tr(kProgress), count) + "\x1b[K");
}

bool TReporter::ClearProgress() {
  if (!shown_) return true;
  shown_ = false;
  return err_("\r\x1b[K");
}

TRunOutcome RunJobs(const std::vector<TSheetJob>& jobs, const TExportSettings& settings,
                    int workers, TMemoryBudget& budget, TFolderClaims& claims, TReporter& reporter,
                    const TStopRequest& stopRequested) {
  std::vector<TJobResult> results(jobs.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, finished = 0;
  bool halted = false;  // a report failed
  const auto stopped = [&] { return halted || stopRequested(); };

  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (next == jobs.size() || stopped()) break;
        i = next++;
      }
      TJobResult result = RunJob(jobs[i], settings, budget, claims);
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
  if (jobs.size() > 1) LanguageNeeded();  // workers say why a sheet failed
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
  if (!reporter.Finish()) halted = true;
  outcome.Reported = !halted;
  return outcome;  // the threads join here
}
