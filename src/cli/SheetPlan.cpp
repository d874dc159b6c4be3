/*
 * Gives each sheet its folder and finds sheets that would share one. Folders are compared by path
 * in a map that lives for one plan, then, given claims, by device and inode, which also catches
 * one folder under two paths. Clashes of both kinds are gathered and thrown as one error. The
 * claims outlast the plan, and a lock guards their map.
 */
#include "cli/SheetPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "cli/CliText.h"
#include "cli/Options.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

std::string ClashText(const std::string& first, const std::string& second,
                      const std::string& folder) {
  return FormatMessage(Tr(kSameFolder),
                       {QuotedName(first), QuotedName(second), QuotedName(folder)});
}

}  // namespace

std::string TFolderClaims::Claim(const std::string& folder, const std::string& sheet) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return {};
  const std::lock_guard lock(mutex_);
  const auto [owner, added] =
      owners_.try_emplace(std::pair(info.st_dev, info.st_ino), sheet, folder);
  // The first claimant stays recorded; claiming again for the same sheet is no clash.
  if (added || std::string_view(owner->second.first) == sheet) return {};
  // A failed sheet removes the folder it made, whose inode a new folder may then have.
  struct stat ownerInfo {};
  // The owner's path is looked up again: if it is gone or leads to another inode, the entry is
  // stale and the newcomer takes it over.
  if (::stat(owner->second.second.c_str(), &ownerInfo) != 0 || ownerInfo.st_dev != info.st_dev ||
      ownerInfo.st_ino != info.st_ino) {
    owner->second.first = sheet;
    owner->second.second = folder;
    return {};
  }
  return ClashText(std::string(owner->second.first), sheet, folder);
}

std::vector<TSheetJob> PlanSheets(std::vector<std::string> sheets, const std::string& outputFolder,
                                  bool subfolders, TFolderClaims* claims) {
  if (std::count(sheets.begin(), sheets.end(), StandardInput) > 1) {
    throw EUsageError(kStdinTwice);
  }
  if (sheets.size() == 1 && !subfolders) return {{std::move(sheets[0]), outputFolder}};

  std::vector<TSheetJob> jobs;
  jobs.reserve(sheets.size());
  std::map<std::string, std::size_t> owners;  // sub-folder -> the first sheet that goes there
  std::vector<std::string> clashes;
  for (std::string& sheet : sheets) {
    std::string name = SheetStem(sheet);
    if (sheet == StandardInput || name.empty()) {
      // Every earlier sheet has pushed a job, so the third sheet gets "sheet-3".
      name = "sheet-" + std::to_string(jobs.size() + 1);
    }
    const std::string folder = PathInFolder(outputFolder, name);
    // The index is that of the job pushed at the end of this pass.
    const auto [owner, added] = owners.emplace(folder, jobs.size());
    if (!added) {
      clashes.push_back(ClashText(jobs[owner->second].Sheet, sheet, folder));
    } else if (claims) {
      if (std::string clash = claims->Claim(folder, sheet); !clash.empty()) {
        clashes.push_back(std::move(clash));
      }
    }
    // Pushed even after a clash, to keep places and indices in step; the move comes last because
    // the clash texts still read sheet.
    jobs.push_back({std::move(sheet), folder});
  }
  if (!clashes.empty()) throw EUsageError(clashes);
  return jobs;
}
