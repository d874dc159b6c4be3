// Which sheet of kinoquad-export's command line goes into which folder.
#pragma once

#include <string>
#include <vector>

struct TSheetJob {
  std::string Sheet;   // as given
  std::string Folder;  // where its export goes
};

// One sheet goes into the output folder itself; several (or one, with subfolders) go each into
// a sub-folder named after the sheet's file name without its extension. A name that would not make
// a folder inside the output folder ("", ".", "..", standard input) gives "sheet-N" instead, N the
// sheet's place among the sheets (from 1). Throws EUsageError, naming them, when two sheets would
// share a sub-folder, and when standard input is named twice.
std::vector<TSheetJob> PlanSheets(const std::vector<std::string>& sheets,
                                  const std::string& outputFolder, bool subfolders = false);
