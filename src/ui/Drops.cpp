#include "ui/Drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {

// The one local file or folder that a drag carries; empty for anything else.
QString DraggedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
  return urls.first().toLocalFile();
}

bool IsJpegFile(const QString& path) {
  const QFileInfo file(path);
  const QString suffix = file.suffix().toLower();
  return file.isFile() && (suffix == u"jpg" || suffix == u"jpeg" || suffix == u"jpe");
}

// Watches the main window and its two edits. Whatever it does not take goes on to the control.
class TDropFilter : public QObject {
 public:
  TDropFilter(QWidget& window, QLineEdit& inEdit, QLineEdit& outEdit)
      : QObject(&window), inEdit_(inEdit), outEdit_(outEdit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
      return false;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    QLineEdit* target = TargetFor(watched, DraggedPath(drop->mimeData()));
    if (!target) return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop) target->setText(DraggedPath(drop->mimeData()));
    return true;
  }

 private:
  // The edit that the path goes into when dropped on watched, or none.
  QLineEdit* TargetFor(QObject* watched, const QString& path) const {
    if (path.isEmpty()) return nullptr;
    if (IsJpegFile(path)) return &inEdit_;
    if (watched == &outEdit_ && QFileInfo(path).isDir()) return &outEdit_;
    return nullptr;
  }

  QLineEdit& inEdit_;
  QLineEdit& outEdit_;
};

}  // namespace

void AcceptDrops(QWidget& window, QLineEdit& inEdit, QLineEdit& outEdit) {
  auto* filter = new TDropFilter(window, inEdit, outEdit);  // owned by the window
  window.setAcceptDrops(true);
  window.installEventFilter(filter);
  inEdit.installEventFilter(filter);
  outEdit.installEventFilter(filter);
}
