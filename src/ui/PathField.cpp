/*
 * Converts between the file system's byte paths and the text Qt shows, a step that can lose bytes.
 * FileSystemPath recovers them by listing folders and comparing each entry as shown; TPathField
 * avoids the loss by keeping the original bytes beside the text they produced. AbsolutePath works
 * on bytes alone, and DialogPlace finds how far a path survives the trip to text and back.
 */
#include "ui/PathField.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of file path names (symbolic links followed); 0 for nothing.
mode_t FileKind(const std::string& path) {
  // A failed stat, whatever the reason, gives 0, which is neither S_IFREG nor S_IFDIR, so both
  // callers answer false.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

struct TFree {
  void operator()(char* text) const { std::free(text); }
};

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The one name in folder that is shown as shown; none where there is no such name or several.
std::optional<std::string> NameShownAs(const std::string& folder, const QString& shown) {
  const std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (ShownPath(entry->d_name) != shown) continue;
    // Two names that differ only in an invalid byte, such as 0x83 and 0x84, show the same text, so
    // neither is chosen.
    if (found) return std::nullopt;
    found = entry->d_name;
  }
  return found;
}

}  // namespace

QString ShownPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string FileSystemPath(const QString& path) {
  if (!path.contains(QChar::ReplacementCharacter)) return QFile::encodeName(path).toStdString();
  // Name by name, each looked for in the folder its predecessors found.
  std::string bytes;
  const QStringList names = path.split(u'/');
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (i > 0) bytes += '/';
    const QString& name = names[i];
    std::optional<std::string> found;
    // bytes already ends in "/" here, or is empty for the first name of a relative path, which
    // NameShownAs takes as the current folder.
    if (name.contains(QChar::ReplacementCharacter)) found = NameShownAs(bytes, name);
    bytes += found ? *found : QFile::encodeName(name).toStdString();
  }
  return bytes;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string joined = path;
  if (path.front() != '/') {
    // With a null buffer getcwd allocates the text itself, so it is released with free.
    const std::unique_ptr<char, TFree> current(::getcwd(nullptr, 0));
    if (!current) return path;
    joined = std::string(current.get()) + '/' + path;
  }
  // These are views into joined, which must stay unchanged until absolute is built. "/a/./b//../c"
  // leaves a and c.
  std::vector<std::string_view> names;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // At the root there is nothing to take away: "/../a" becomes "/a".
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(name);
    }
  }
  std::string absolute;
  for (const std::string_view name : names) (absolute += '/') += name;
  return absolute.empty() ? "/" : absolute;
}

TDialogPlace DialogPlace(const std::string& path) {
  // The end of the deepest folder whose names all read back as they are from their text.
  std::size_t folderEnd = 0;
  // The search starts at 1 to pass over the root's slash. For "/a/b?/c.jpg", with ? a byte that is
  // not UTF-8, "/a" reads back and "/a/b?" does not, so Folder is "/a" and Name the rest.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string_view folder(path.data(), slash);
    if (QFile::encodeName(ShownPath(folder)).toStdString() != folder) break;
    folderEnd = slash;
  }
  return {
      folderEnd == 0 ? QStringLiteral("/") : ShownPath(std::string_view(path).substr(0, folderEnd)),
      ShownPath(std::string_view(path).substr(folderEnd + 1))};
}

bool IsRegularFile(const std::string& path) {
  return FileKind(path) == S_IFREG;
}

bool IsFolder(const std::string& path) {
  return FileKind(path) == S_IFDIR;
}

void TPathField::SetPath(std::string path) {
  edit_.setText(ShownPath(path));
  shown_ = edit_.text();  // as the edit holds it, should it change anything
  path_ = std::move(path);
}

std::string TPathField::Path() const {
  const QString text = edit_.text();
  // Only the text is compared, so an edit that is undone brings the kept bytes back.
  return text == shown_ ? path_ : FileSystemPath(text);
}
