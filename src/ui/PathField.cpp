#include "ui/PathField.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The kind of file path names (symbolic links followed); 0 for nothing.
mode_t FileKind(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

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
    if (name.contains(QChar::ReplacementCharacter)) found = NameShownAs(bytes, name);
    bytes += found ? *found : QFile::encodeName(name).toStdString();
  }
  return bytes;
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
  return text == shown_ ? path_ : FileSystemPath(text);
}
