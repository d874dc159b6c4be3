#include "ui/Drops.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileUris.h"
#include "ui/PathField.h"

namespace {

// The one local file or folder that a drag carries, read from the bytes of its URI list, as Qt's
// own reading (QMimeData::urls) would turn a name that is not UTF-8 into another.
std::optional<std::string> DraggedPath(const QMimeData& data) {
  const QString uriList = QStringLiteral("text/uri-list");
  if (!data.hasFormat(uriList)) return std::nullopt;
  const QByteArray list = data.data(uriList);
  std::vector<std::string> paths = LocalPathsOfUriList(
      std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
  if (paths.size() != 1 || paths.front().empty()) return std::nullopt;
  return std::move(paths.front());
}

bool IsJpegFile(const std::string& path) {
  const QByteArray name =  // ASCII letters in lower case, other bytes as they are
      QByteArray::fromRawData(path.data(), static_cast<qsizetype>(path.size())).toLower();
  return (name.endsWith(".jpg") || name.endsWith(".jpeg")) && IsRegularFile(path);
}

// One line of text, which an edit takes as typed.
bool IsOneLineOfText(const QMimeData& data) {
  if (!data.hasText() || data.hasFormat(QStringLiteral("text/uri-list"))) return false;
  const QString text = data.text();
  return !text.contains(u'\n') && !text.contains(u'\r');
}

// The copy (or else the link) that the drag offers: the file stays where it is.
Qt::DropAction Leaving(Qt::DropActions offered) {
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Watches the window and its two edits: every drag over them is answered here, except the
// text an edit takes itself.
class TDropFilter : public QObject {
 public:
  TDropFilter(QWidget& window, TPathField& in, TPathField& out)
      : QObject(&window), in_(in), out_(out) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
      return false;
    }
    auto& drop = *static_cast<QDropEvent*>(event);
    const QMimeData* data = drop.mimeData();
    if (!data) return false;
    const std::optional<std::string> path = DraggedPath(*data);
    TPathField* target = path ? TargetFor(watched, *path) : nullptr;
    const Qt::DropAction action = Leaving(drop.possibleActions());
    if (!target || action == Qt::IgnoreAction) {
      if (IsEdit(watched) && IsOneLineOfText(*data)) return false;
      drop.ignore();
      return true;
    }
    drop.setDropAction(action);
    drop.accept();
    if (type == QEvent::Drop) target->SetPath(*path);
    return true;
  }

 private:
  // The field that path goes into when dropped on watched, or none.
  TPathField* TargetFor(QObject* watched, const std::string& path) const {
    if (IsJpegFile(path)) return &in_;
    if (watched == &out_.Edit() && IsFolder(path)) return &out_;
    return nullptr;
  }

  bool IsEdit(QObject* watched) const { return watched == &in_.Edit() || watched == &out_.Edit(); }

  TPathField& in_;
  TPathField& out_;
};

}  // namespace

void AcceptDrops(QWidget& window, TPathField& in, TPathField& out) {
  auto* filter = new TDropFilter(window, in, out);  // owned by the window
  window.setAcceptDrops(true);
  window.installEventFilter(filter);
  in.Edit().installEventFilter(filter);
  out.Edit().installEventFilter(filter);
}
