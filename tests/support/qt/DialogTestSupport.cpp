/*
 * Drives the two conversion dialogs through their named controls and judges what they show and
 * export. Test sheets are generated once and cached, and expected frames are cut from them with
 * CopyFrame. Because that is one path for both sides, CompareWithSheet and CheckFrameFile also
 * look up pixels in the sheet directly. The checks return a text for the first problem found,
 * empty when there is none, while a missing control ends the program at once.
 */
#include "DialogTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <map>
#include <utility>

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "picture/FrameFile.h"
#include "ui/Image.h"

std::unique_ptr<TConvDialog> MakeDialog(TDialogKind kind) {
  if (kind == TDialogKind::Large) return std::make_unique<TConvForm>();
  return std::make_unique<TConvSmallForm>();
}

const char* KindName(TDialogKind kind) {
  return kind == TDialogKind::Large ? "large" : "small";
}

const TSheetLayout& LayoutOf(TDialogKind kind) {
  return kind == TDialogKind::Large ? LargeLayout : SmallLayout;
}

const TSheetLayout& LayoutOf(const TConvDialog& dialog) {
  // Whatever is not a TConvForm counts as small.
  return LayoutOf(qobject_cast<const TConvForm*>(&dialog) ? TDialogKind::Large
                                                          : TDialogKind::Small);
}

void Click(const QObject& window, const QString& button) {
  // click() does nothing on a disabled button, so a test that relies on the click must check its
  // effect.
  Control<QAbstractButton>(window, button)->click();
}

QString Counter(const TConvDialog& dialog) {
  return Control<QLabel>(dialog, QStringLiteral("StaticText1"))->text();
}

const TBitmap& PreviewOf(const TConvDialog& dialog) {
  return Control<TImage>(dialog, QStringLiteral("OutImage"))->Picture();
}

const TBitmap& SheetOf(const TConvDialog& dialog) {
  return Control<TImage>(dialog, QStringLiteral("InImage"))->Picture();
}

QTimer* TimerOf(const TConvDialog& dialog) {
  return Control<QTimer>(dialog, QStringLiteral("Timer1"));
}

void Tick(const TConvDialog& dialog) {
  QTimer* const timer = TimerOf(dialog);
  // A stopped timer has no valid id to put into the event.
  if (!timer->isActive()) qFatal("a tick of a timer that is not running");
  QTimerEvent expiry(timer->timerId());
  // sendEvent delivers at once, so slots connected directly to the timeout have run when Tick
  // returns.
  QCoreApplication::sendEvent(timer, &expiry);
}

namespace {

TBitmap MakeSheet(TDialogKind kind, TSheetKind sheetKind) {
  const bool large = kind == TDialogKind::Large;
  const int width = large ? 1280 : 640;
  const int height = large ? 1024 : 480;
  if (sheetKind == TSheetKind::Bits24) {
    TBitmap sheet(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = sheet.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 3) {
        p[0] = static_cast<std::uint8_t>(x);                           // blue
        p[1] = static_cast<std::uint8_t>(y);                           // green
        // Blue and green hold the low bytes of x and y, red the rest: x >> 8 is at most 4 and y >>
        // 8 at most 3, so each fits its half. Pixel (1000, 700) gets blue 232, green 188 and red
        // 0x32.
        p[2] = static_cast<std::uint8_t>(((x >> 8) << 4) | (y >> 8));  // red
      }
    }
    return sheet;
  }
  TBitmap sheet(width, height, TPixelFormat::pf8bit);
  std::vector<TPaletteEntry> palette(236);
  for (int i = 0; i < 236; ++i) {
    // The first value alone makes each entry distinct; the third wraps, so i = 100 gives 700 - 512
    // = 188.
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i * 7)};
  }
  sheet.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = sheet.ScanLine(y);
    // The remainder keeps each index inside the palette. A row is the one above moved by three: x
    // = 235, y = 1 gives 238 % 236 = 2.
    for (int x = 0; x < width; ++x) p[x] = static_cast<std::uint8_t>((x + 3 * y) % 236);
  }
  return sheet;
}

}  // namespace

const TBitmap& TestSheet(TDialogKind kind, TSheetKind sheetKind) {
  static std::map<std::pair<TDialogKind, TSheetKind>, TBitmap> made;
  // try_emplace puts in an empty bitmap only for a new key, which is then filled. Map entries do
  // not move when others are added, so references handed out earlier stay valid.
  auto [at, fresh] = made.try_emplace({kind, sheetKind});
  if (fresh) at->second = MakeSheet(kind, sheetKind);
  return at->second;
}

TBitmap ExpectedFrame(const TBitmap& sheet, const TSheetLayout& layout, int index,
                      TPixelFormat format) {
  TBitmap frame(layout.FrameWidth, layout.FrameHeight, format);
  CopyFrame(index, layout, frame, sheet);
  return frame;
}

QString CompareWithSheet(const TBitmap& frame, const TBitmap& sheet, const TSheetLayout& layout,
                         int index) {
  const auto [left, top] = FrameOrigin(index, layout);
  const int w = layout.FrameWidth;
  const int h = layout.FrameHeight;
  std::vector<std::pair<int, int>> points = {
      {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
  // A whole row catches a shift or a swapped column that the five single points could miss.
  for (int x = 0; x < w; ++x) points.emplace_back(x, h / 3);
  for (const auto& [x, y] : points) {
    if (frame.PixelRGB(x, y) != sheet.PixelRGB(left + x, top + y)) {
      return QString("frame %1 pixel (%2, %3): %4, sheet (%5, %6): %7")
          .arg(index)
          .arg(x)
          .arg(y)
          .arg(frame.PixelRGB(x, y), 6, 16, QChar('0'))
          .arg(left + x)
          .arg(top + y)
          .arg(sheet.PixelRGB(left + x, top + y), 6, 16, QChar('0'));
    }
  }
  return {};
}

QString ExpectedFileName(int number, const char* extension) {
  return QString("Kinoq%1.%2").arg(number, 2, 10, QChar('0')).arg(extension);
}

QString CheckFrameFile(const QString& folder, int number, const TBitmap& sheet,
                       const TSheetLayout& layout) {
  const QString file = folder + "/" + ExpectedFileName(number);
  if (!QFile::exists(file)) return QString("file %1 is missing").arg(number);
  const TBytes bytes = ReadFileBytes(file.toStdString());
  const TBytes expected =
      EncodeFrameFile(ExpectedFrame(sheet, layout, number - 1, TPixelFormat::pf24bit));
  // 54 header bytes plus three bytes a pixel: 186678 - 54 = 186624 = 288 x 216 x 3, and 46710 - 54
  // = 46656 = 144 x 108 x 3.
  const std::size_t size = layout.FrameWidth == 288 ? 186678 : 46710;
  // The size is settled first, since the row check below reads at fixed offsets in bytes.
  if (bytes.size() != size) return QString("file %1 has %2 bytes").arg(number).arg(bytes.size());
  if (bytes != expected) return QString("file %1 differs from its frame").arg(number);

  // The stored rows against the sheet itself: the bottom row comes first, the top row last,
  // blue, green, red.
  const auto [left, top] = FrameOrigin(number - 1, layout);
  // BMP rows are padded to a multiple of four bytes; 288 x 3 = 864 already is one, so no padding
  // is counted.
  const int rowBytes = layout.FrameWidth * 3;
  for (const int stored : {0, layout.FrameHeight - 1}) {
    // Turns the stored row round: stored 0 is sheet row top + FrameHeight - 1, and the last stored
    // row is top.
    const int y = top + layout.FrameHeight - 1 - stored;
    const std::uint8_t* p = bytes.data() + 54 + static_cast<std::size_t>(stored) * rowBytes;
    for (int x = 0; x < layout.FrameWidth; ++x, p += 3) {
      const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
      if (rgb != sheet.PixelRGB(left + x, y)) {
        return QString("file %1 pixel %2 of stored row %3 is not sheet (%4, %5)")
            .arg(number)
            .arg(x)
            .arg(stored)
            .arg(left + x)
            .arg(y);
      }
    }
  }
  return {};
}

TTestDialog::TTestDialog(TDialogKind kind, TSheetKind sheetKind, int frame)
    : Dialog(MakeDialog(kind)), Layout(LayoutOf(kind)), Sheet(TestSheet(kind, sheetKind)) {
  Dialog->TakeSheet(Sheet);
  Dialog->show();
  // Each step is a click on ButtonStep, so the dialog reaches the frame through its own handler.
  for (int i = 0; i < frame; ++i) Click(*Dialog, QStringLiteral("ButtonStep"));
}

QString TTestDialog::Showing(int index) const {
  if (Counter(*Dialog) != QString::number(index)) {
    return QString("counter shows %1, expected %2").arg(Counter(*Dialog)).arg(index);
  }
  return PreviewHolds(index);
}

QString TTestDialog::PreviewHolds(int index) const {
  const TBitmap& preview = PreviewOf(*Dialog);
  // The format is checked apart from the pixels, so that a wrong format gets its own message.
  if (preview.PixelFormat() != TPixelFormat::pf32bit) return "preview not in display format";
  if (!SamePixels(preview, ExpectedFrame(Sheet, Layout, index, TPixelFormat::pf32bit))) {
    return QString("preview is not frame %1").arg(index);
  }
  return {};
}

QString TTestDialog::Usable(int frame) const {
  if (Dialog->windowTitle() != U("変換ダイアログ")) return "caption " + Dialog->windowTitle();
  for (const QPushButton* button : ExportOrderButtons(*Dialog)) {
    if (!button->isEnabled()) return button->objectName() + " disabled";
  }
  // Being enabled is a property of QWidget, so the lookup needs no more exact type.
  if (!Control<QWidget>(*Dialog, QStringLiteral("CheckBoxSlow"))->isEnabled()) {
    return "CheckBoxSlow disabled";
  }
  if (Counter(*Dialog) != QString::number(frame)) return "counter on " + Counter(*Dialog);
  return {};
}

TReportCapture::TReportCapture(std::function<void()> onReport) : onReport_(std::move(onReport)) {
  // The sink holds this object's address, which is why the class cannot be copied. The report is
  // stored before onReport_ runs, so the callback already finds it in Reports.
  SetReportSink([this](const TErrorReport& report) {
    Reports.push_back(report);
    if (onReport_) onReport_();
  });
}

TReportCapture::~TReportCapture() {
  // Leaves an empty sink, not the one set before, so a capture inside another ends both.
  SetReportSink({});
}

// Built during static initialisation, so static initialisers in other source files must not rely
// on it.
const QStringList ExportOrder = {"ButtonConv", "ButtonTop", "ButtonStep",  "ButtonBack",
                                 "ButtonHigh", "ButtonLow", "ButtonCancel"};

std::vector<QPushButton*> ExportOrderButtons(const TConvDialog& dialog) {
  std::vector<QPushButton*> buttons;
  // Control ends the program when a button is missing, so the list holds no null pointers.
  for (const QString& name : ExportOrder) buttons.push_back(Control<QPushButton>(dialog, name));
  return buttons;
}

void AddDialogKinds() {
  // For a test's _data function: the column has to exist before rows are added, and the test
  // fetches it as "kind".
  QTest::addColumn<TDialogKind>("kind");
  QTest::newRow("large") << TDialogKind::Large;
  QTest::newRow("small") << TDialogKind::Small;
}
