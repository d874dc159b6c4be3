#include "cli/SheetPlan.h"

#include <algorithm>
#include <map>

#include "cli/CliText.h"
#include "cli/Options.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

std::vector<TSheetJob> PlanSheets(const std::vector<std::string>& sheets,
                                  const std::string& outputFolder, bool subfolders) {
  if (std::count(sheets.begin(), sheets.end(), StandardInput) > 1) {
    throw EUsageError(kStdinTwice);
  }
  if (sheets.size() == 1 && !subfolders) return {{sheets[0], outputFolder}};

  std::vector<TSheetJob> jobs;
  std::map<std::string, std::size_t> owners;  // sub-folder -> the first sheet that goes there
  std::vector<std::string> clashes;
  for (const std::string& sheet : sheets) {
    std::string name = SheetStem(sheet);
    if (sheet == StandardInput || name.empty()) {
      name = "sheet-" + std::to_string(jobs.size() + 1);
    }
    const std::string folder = PathInFolder(outputFolder, name);
    const auto [owner, added] = owners.emplace(folder, jobs.size());
    if (!added) {
      clashes.push_back(FormatMessage(Tr(kSameFolder), {QuotedName(jobs[owner->second].Sheet),
                                                        QuotedName(sheet), QuotedName(folder)}));
    }
    jobs.push_back({sheet, folder});
  }
  if (!clashes.empty()) throw EUsageError(clashes);
  return jobs;
}
