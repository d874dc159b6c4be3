// kinoquad-export as a whole: the command line read, the sheets planned, the batch run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/ExportSheet.h"
#include "cli/Options.h"
#include "cli/SheetPlan.h"

// A batch the command line asks for.
struct TExportRun {
  std::vector<TSheetJob> Jobs;
  TExportSettings Settings;
  int Workers = 1;           // sheets at once
  int Processors = 1;        // in the process's affinity mask (ProcessorCount), read once
  std::uint64_t Memory = 0;  // for the sheets under way together; 0: SystemMemoryLimit()
  std::string MemoryText;    // Memory as the user gave it, for the refusals that tell it
  TReport Report = TReport::Usual;
  // The sheets' folders as far as they exist, claimed by the plan; the rest once made.
  std::shared_ptr<TFolderClaims> Claims = std::make_shared<TFolderClaims>();
};

// Reads the command line. Returns the batch it asks for, or the exit status once it has been
// answered: help and version written to out (a failed write reported to err as a write error,
// status 1), a command line that cannot be run reported to err (status 2): also an output
// folder that names a file or a device.
// terminals: which of standard input and output are terminals (ParseArguments refuses to read a
// sheet from one, or write an animation to one).
std::variant<TExportRun, int> PrepareExport(const std::vector<std::string>& args,
                                            const TTextSink& out, const TTextSink& err,
                                            TTerminals terminals = {});

// Whether the progress line may be drawn: only on a terminal (standard error) whose TERM is not
// "dumb", since the line is redrawn with control codes.
bool DrawsProgress(bool errIsTerminal, const char* term);

// Runs the batch and returns the exit status. The progress line is drawn on err only when
// drawProgress (DrawsProgress) and there are several sheets. Once a stop signal has come
// (process/SignalPolicy.h) or a report could not be written, no new sheet starts; those under way
// are finished.
int RunExport(const TExportRun& run, const TTextSink& err, bool drawProgress);

// PrepareExport, then RunExport.
int RunExportCommand(const std::vector<std::string>& args, const TTextSink& out,
                     const TTextSink& err, bool drawProgress);
