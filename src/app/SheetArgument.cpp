#include "app/SheetArgument.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "MainSrc.h"

namespace {

struct TFree {
  void operator()(char* text) const { std::free(text); }
};

// path from the current folder, without "." and ".." names or repeated "/" (".." takes away the
// name before it, as the shell's own `cd` does). Empty stays empty.
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string joined = path;
  if (path.front() != '/') {
    const std::unique_ptr<char, TFree> current(::getcwd(nullptr, 0));
    if (!current) return path;
    joined = std::string(current.get()) + '/' + path;
  }
  std::vector<std::string_view> names;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(name);
    }
  }
  std::string absolute;
  for (const std::string_view name : names) (absolute += '/') += name;
  return absolute.empty() ? "/" : absolute;
}

// The folder of an absolute path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void OpenSheetAtStart(TMainForm& form, const std::string& sheet) {
  std::string path = AbsolutePath(sheet);
  std::string folder = FolderOf(path);
  form.OpenWhenRunning(std::move(path), std::move(folder));
}
