// The run of a batch: the sheets exported on a pool of threads within a memory budget, and
// their results reported in the order of the arguments as they come in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/ExportSheet.h"
#include "cli/Options.h"
#include "cli/SheetPlan.h"
#include "terminal/TerminalText.h"

class TMemoryBudget;

struct TJobResult {
  bool Done = false;
  std::string Failure;  // the reason, or empty when the sheet was written
  TSheetWarnings Warnings;
};

// How much a run tells: errors only (no progress line, no warnings), errors and warnings with
// the progress line, or also a line for each sheet written and the count at the end.
enum class TReport { Quiet, Usual, Verbose };

// Prints the results, each warning and failure on a line of its own under the sheet's name, with
// the progress line ("exporting: 3/40 sheets", redrawn in place). Each call says whether its
// text could be written.
class TReporter {
 public:
  // fileName: the animation's file in each job's folder (-o NAME.EXT), named when written.
  TReporter(const TTextSink& err, bool progress, std::size_t total, TReport report = TReport::Usual,
            std::string fileName = {})
      : err_(err),
        progress_(progress && report != TReport::Quiet),
        total_(total),
        report_(report),
        fileName_(std::move(fileName)) {}

  bool Result(const TSheetJob& job, const TJobResult& result);
  bool Progress(std::size_t finished);
  bool ClearProgress();
  // Clears the progress line; with TReport::Verbose, prints the sheets written and failed.
  bool Finish();

 private:
  bool Line(const std::string& text);  // a line under the program's name

  const TTextSink& err_;
  bool progress_;
  std::size_t total_;
  TReport report_;
  std::string fileName_;
  bool shown_ = false;
  std::size_t written_ = 0, failed_ = 0;
};

struct TRunOutcome {
  bool AllWritten = true;
  bool Reported = true;  // every report could be written
};

// Whether the run is asked to stop (a signal has come).
using TStopRequest = std::function<bool()>;

// Runs the jobs on up to `workers` threads, a single job on this one. No job starts once
// stopRequested says so or a report could not be written; those under way are finished. A job
// whose folder, once made, another job has claimed in claims fails with the clash.
TRunOutcome RunJobs(const std::vector<TSheetJob>& jobs, const TExportSettings& settings,
                    int workers, TMemoryBudget& budget, TFolderClaims& claims, TReporter& reporter,
                    const TStopRequest& stopRequested);
