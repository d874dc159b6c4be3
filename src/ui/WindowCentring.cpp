#include "ui/WindowCentring.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <QWindow>

namespace {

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

void CentreOnEachShow(QWidget& window) {
  window.installEventFilter(new TCentring(window));  // owned by the window
}
