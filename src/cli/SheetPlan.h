// Which sheet of kinoquad-export's command line goes into which folder.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory_resource>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct TSheetJob {
  std::string Sheet;   // as given
  std::string Folder;  // where its export goes
};

// The folders of a batch's sheets as they are on disk (device and inode): two names of one folder,
// through a link or on a file system that ignores case, are one folder. Shared by the workers.
class TFolderClaims {
 public:
  // Claims folder, once it exists, for sheet. Returns the clash, in the words of a clash of
  // names, when another sheet has claimed the same folder; empty when folder is sheet's (or does
  // not exist yet: it is claimed once it is made).
  std::string Claim(const std::string& folder, const std::string& sheet);

 private:
  std::mutex mutex_;
  // The claims are made by the workers, between a sheet's large buffers: taken one by one from
  // the heap, the claims of a long batch would pin the space between those buffers (65,000 sheets
  // grew the peak by 180 MB); from blocks that double, they pin next to nothing.
  std::pmr::monotonic_buffer_resource blocks_;
  // -> the claimant and its name for the folder
  std::pmr::map<std::pair<dev_t, ino_t>, std::pair<std::pmr::string, std::pmr::string>> owners_{
      &blocks_};
};

// One sheet goes into the output folder itself; several (or one, with subfolders) go each into
// a sub-folder named after the sheet's file name without its extension. A name that would not make
// a folder inside the output folder ("", ".", "..", standard input) gives "sheet-N" instead, N the
// sheet's place among the sheets (from 1). Throws EUsageError, naming them, when two sheets would
// share a sub-folder (by name, or, with claims, a folder that exists under both names), and when
// standard input is named twice. The existing folders of several sheets are claimed in claims.
// The names are moved into the jobs (a list of --files-from is not held twice).
std::vector<TSheetJob> PlanSheets(std::vector<std::string> sheets, const std::string& outputFolder,
                                  bool subfolders = false, TFolderClaims* claims = nullptr);
