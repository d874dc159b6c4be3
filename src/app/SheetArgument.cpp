/*
 * Fills the main form from a sheet named at start, with the sheet's own folder as the output
 * folder.
 */
#include "app/SheetArgument.h"

#include "MainSrc.h"
#include "ui/PathField.h"

namespace {

// The folder of an absolute path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A file directly under the root keeps the slash: "/a.jpg" gives "/", while "/b/a.jpg" gives
  // "/b".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void OpenSheetAtStart(TMainForm& form, const std::string& sheet) {
  std::string path = AbsolutePath(sheet);
  std::string folder = FolderOf(path);
  form.OpenWhenRunning(std::move(path), std::move(folder));
}
