#include "Desktop.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "MainSrc.h"

std::optional<QString> SheetArgument(const QCoreApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QString::fromUtf8("16分割撮影の写真 (JPEG) を1コマずつ表示・再生し、Kinoq01.bmp … "
                        "Kinoq16.bmp に書き出します。\n"
                        "写真を指定すると、その写真と写真のフォルダーを入れた画面で OK "
                        "を押したところから始まります。"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("SHEET"), QString::fromUtf8("16分割の写真 (JPEG)"),
                               QStringLiteral("[SHEET]"));
  parser.process(application);
  const QStringList sheets = parser.positionalArguments();
  if (sheets.size() > 1) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 "写真は1つだけ指定できます");
    std::exit(1);
  }
  if (sheets.isEmpty()) return std::nullopt;
  return sheets.first();
}

void OpenSheetAtStart(TMainForm& form, const QString& sheet) {
  const QFileInfo file(sheet);
  form.InEdit->setText(file.absoluteFilePath());
  form.OutEdit->setText(file.absolutePath());
  // click() runs the button's guarded handler, as a press does.
  QTimer::singleShot(0, form.OkButton, &QPushButton::click);
}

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
  explicit TDropFilter(TMainForm& form) : QObject(&form), form_(form) {}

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
    if (IsJpegFile(path)) return form_.InEdit;
    if (watched == form_.OutEdit && QFileInfo(path).isDir()) return form_.OutEdit;
    return nullptr;
  }

  TMainForm& form_;
};

// The frame a window manager put around window, or nothing yet.
QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

// See CentreOnEachShow.
class TCentring : public QObject {
 public:
  explicit TCentring(QWidget& window) : QObject(&window), window_(window) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (!event->spontaneous()) {
          Centre(FrameMargins(window_).isNull() ? OtherWindowsFrame() : FrameMargins(window_));
          waitingForFrame_ = true;
        }
        break;
      case QEvent::Hide:
        waitingForFrame_ = false;
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::WindowActivate:
        // The window manager frames a new window after it is mapped, around the client where it
        // stands; once the frame is known, the window is centred with it.
        if (waitingForFrame_ && !FrameMargins(window_).isNull()) {
          waitingForFrame_ = false;
          if (FrameMargins(window_) != centredWith_) Centre(FrameMargins(window_));
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Before its first frame, a window is centred as if it had the frame of a framed window of the
  // program, which it usually gets too.
  QMargins OtherWindowsFrame() const {
    for (const QWidget* other : QApplication::topLevelWidgets()) {
      if (other != &window_ && other->isVisible() && !FrameMargins(*other).isNull()) {
        return FrameMargins(*other);
      }
    }
    return {};
  }

  // Places the client so that the frame with the given margins is centred.
  void Centre(const QMargins& frame) {
    const QScreen* screen = window_.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    centredWith_ = frame;
    const QSize outer = window_.size().grownBy(frame);
    const QPoint outerTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    window_.setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), window_.size()));
  }

  QWidget& window_;
  QMargins centredWith_;
  bool waitingForFrame_ = false;
};

}  // namespace

void AcceptDrops(TMainForm& form) {
  auto* filter = new TDropFilter(form);  // owned by the form
  form.setAcceptDrops(true);
  form.installEventFilter(filter);
  form.InEdit->installEventFilter(filter);
  form.OutEdit->installEventFilter(filter);
}

void CentreOnEachShow(QWidget& window) {
  window.installEventFilter(new TCentring(window));  // owned by the window
}
