// Shared pieces of the window tests: the two dialogs and their controls by name, sheets whose
// every pixel differs, the frames expected of them, a dialog shown on a frame, and a capture of
// the error reports.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameFiles.h"
#include "ProcSrc.h"
#include "QtTestFolder.h"
#include "dialog/ConvDialog.h"
#include "picture/Bitmap.h"
#include "ui/Guard.h"

class QLabel;
class QPushButton;
class QTimer;
class TImage;

enum class TDialogKind { Large, Small };
enum class TSheetKind { Bits24, Bits8 };
Q_DECLARE_METATYPE(TDialogKind)
Q_DECLARE_METATYPE(TSheetKind)

std::unique_ptr<TConvDialog> MakeDialog(TDialogKind kind);
const char* KindName(TDialogKind kind);
// The layout the dialog of kind, or the dialog, cuts its sheet in.
const TSheetLayout& LayoutOf(TDialogKind kind);
const TSheetLayout& LayoutOf(const TConvDialog& dialog);

// The child of window with the given name (its form's name for a control); ends the test program
// when there is none, as every later step would fail on it.
template <class T>
T* Control(const QObject& window, const QString& name) {
  T* const control = window.findChild<T*>(name);
  if (!control) {
    qFatal("%s has no %s named %s", qPrintable(window.objectName()),
           T::staticMetaObject.className(), qPrintable(name));
  }
  return control;
}

// Clicks the button (or check box) of window with the given name, as a user does.
void Click(const QObject& window, const QString& button);

// What a conversion dialog shows and holds, read from its controls.
QString Counter(const TConvDialog& dialog);           // StaticText1
const TBitmap& PreviewOf(const TConvDialog& dialog);  // OutImage's picture
const TBitmap& SheetOf(const TConvDialog& dialog);    // InImage's picture
QTimer* TimerOf(const TConvDialog& dialog);           // Timer1

// One tick of the dialog's running timer, delivered as its expiry delivers it; for runs ticked
// by hand at an interval long enough to keep the real ticks out.
void Tick(const TConvDialog& dialog);

// A sheet for the dialog's layout (1280 x 1024 or 640 x 480), made once per test program. In the
// 24-bit sheet no two pixels are alike; the 8-bit sheet has a 236-colour palette like a decoded
// one.
const TBitmap& TestSheet(TDialogKind kind, TSheetKind sheet);

// Frame index of the sheet, copied with CopyFrame into a fresh bitmap of the given format.
TBitmap ExpectedFrame(const TBitmap& sheet, const TSheetLayout& layout, int index,
                      TPixelFormat format);

// Compares some pixels of frame with the sheet itself (not through CopyFrame): the corners,
// the centre and a whole row. Returns an empty string when they agree, else what differs.
QString CompareWithSheet(const TBitmap& frame, const TBitmap& sheet, const TSheetLayout& layout,
                         int index);

// The name the export gives frame file number (1 to 16): Kinoq01.bmp ... Kinoq16.bmp.
QString ExpectedFileName(int number, const char* extension = "bmp");

// What is wrong with frame file number (1 to 16) in folder; empty when it holds exactly frame
// number - 1 of sheet: its bytes, and its stored rows against the sheet itself.
QString CheckFrameFile(const QString& folder, int number, const TBitmap& sheet,
                       const TSheetLayout& layout);

// A dialog of kind holding a test sheet, shown (so on frame 0) and stepped on to frame.
struct TTestDialog {
  explicit TTestDialog(TDialogKind kind, TSheetKind sheetKind = TSheetKind::Bits24, int frame = 0);

  // Whether the counter shows index and the preview holds frame index of Sheet in the display
  // format; empty when both do, else what differs.
  QString Showing(int index) const;
  QString PreviewHolds(int index) const;
  // Whether the dialog is in its usable state: caption, every button and the check box
  // enabled, the counter on frame; empty when it is.
  QString Usable(int frame) const;

  std::unique_ptr<TConvDialog> Dialog;
  const TSheetLayout& Layout;
  TBitmap Sheet;  // what the dialog was given
};

// Catches the error reports while it lives; onReport, if given, runs at each report.
class TReportCapture {
 public:
  explicit TReportCapture(std::function<void()> onReport = {});
  ~TReportCapture();
  TReportCapture(const TReportCapture&) = delete;
  TReportCapture& operator=(const TReportCapture&) = delete;

  std::vector<TErrorReport> Reports;

 private:
  std::function<void()> onReport_;
};

// The names of the dialog's seven buttons, in the order in which the export disables them.
extern const QStringList ExportOrder;
// The dialog's seven buttons, in that order.
std::vector<QPushButton*> ExportOrderButtons(const TConvDialog& dialog);

inline QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Adds a column "kind" with one row per dialog.
void AddDialogKinds();

// Fails the test with the text of a check that found a problem (an empty text is success).
#define CHECK_EMPTY(expr)                               \
  do {                                                  \
    const QString problem_ = (expr);                    \
    QVERIFY2(problem_.isEmpty(), qPrintable(problem_)); \
  } while (false)
