// Shared pieces of the dialog tests: the two dialogs, sheets whose every pixel differs, the
// frames expected of them, and a capture of the error reports.
#pragma once

#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestFolder.h"
#include "dialog/ConvDialog.h"
#include "picture/Bitmap.h"
#include "ui/Guard.h"

enum class TDialogKind { Large, Small };
enum class TSheetKind { Bits24, Bits8 };
Q_DECLARE_METATYPE(TDialogKind)
Q_DECLARE_METATYPE(TSheetKind)

std::unique_ptr<TConvDialog> MakeDialog(TDialogKind kind);
const char* KindName(TDialogKind kind);

// A sheet for the dialog's layout (1280 x 1024 or 640 x 480). In the 24-bit sheet no two pixels
// are alike; the 8-bit sheet has a 236-colour palette like a decoded one.
TBitmap MakeSheet(TDialogKind kind, TSheetKind sheet);

// Frame index of the sheet, copied with CopyFrame into a fresh bitmap of the given format.
TBitmap ExpectedFrame(const TBitmap& sheet, const TSheetLayout& layout, int index,
                      TPixelFormat format);

// Whether two bitmaps have the same size and the same colour at every pixel.
bool SamePixels(const TBitmap& a, const TBitmap& b);

// Compares some pixels of frame with the sheet itself (not through CopyFrame): the corners,
// the centre and a whole row. Returns an empty string when they agree, else what differs.
QString CompareWithSheet(const TBitmap& frame, const TBitmap& sheet, const TSheetLayout& layout,
                         int index);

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

// The dialog's seven buttons, in the order in which the export disables them.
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
