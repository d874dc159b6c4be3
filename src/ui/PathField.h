// Paths as the file system holds them: bytes, which Qt's text can carry only while they are
// UTF-8. A name in another encoding (a Shift-JIS name from another system) is shown with U+FFFD
// in the place of each byte that is not UTF-8, as Qt's own file dialogs show it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

class QLineEdit;

// The text that shows path: its UTF-8, U+FFFD for each byte that is not.
QString ShownPath(std::string_view path);

// The bytes of the file or folder that Qt shows as path (in its file dialogs, or ShownPath): the
// text's UTF-8, except that a name holding U+FFFD becomes the one name of its folder that is
// shown so. Where no name or several are, the text's UTF-8 stays (and names nothing).
std::string FileSystemPath(const QString& path);

// path from the current folder, without "." and ".." names or repeated "/" (".." takes away the
// name before it, as the shell's own `cd` does). Empty stays empty.
std::string AbsolutePath(const std::string& path);

// Where a file dialog shows path (absolute): Qt's dialogs enter only a folder whose names are
// UTF-8, so Folder is the deepest such folder of path and Name the rest of it below that
// folder, as shown (the file's name, or a folder that is no UTF-8 and what lies in it).
struct TDialogPlace {
  QString Folder;
  QString Name;
};
TDialogPlace DialogPlace(const std::string& path);

// Whether path names a regular file, or a folder (symbolic links followed).
bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);

// A line edit that holds a path. The bytes given to it are kept for as long as it shows them;
// once its text changes, the path is the text's.
class TPathField {
 public:
  explicit TPathField(QLineEdit& edit) : edit_(edit) {}

  QLineEdit& Edit() const { return edit_; }

  // Shows path in the edit and keeps its bytes.
  void SetPath(std::string path);

  // The path the edit shows: the bytes kept while it shows their text, otherwise
  // FileSystemPath of its text.
  std::string Path() const;

 private:
  QLineEdit& edit_;
  std::string path_;
  QString shown_;
};
