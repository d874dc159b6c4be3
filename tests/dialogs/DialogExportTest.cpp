// The convert button: the sixteen frame files, their bytes, the paths, and failures.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "DialogTestSupport.h"
#include "Messages.h"
#include "picture/FrameFile.h"

namespace {

QString FileIn(const QString& folder, int number) {
  return folder + "/" + QString::fromStdString(FrameFileName(number));
}

// What is wrong with file number in folder; empty when it holds exactly frame number - 1.
QString CheckFrameFile(const QString& folder, int number, const TBitmap& sheet,
                       const TSheetLayout& layout) {
  if (!QFile::exists(FileIn(folder, number))) return QString("file %1 is missing").arg(number);
  const TBytes bytes = ReadFileBytes(FileIn(folder, number).toStdString());
  const TBytes expected =
      EncodeFrameFile(ExpectedFrame(sheet, layout, number - 1, TPixelFormat::pf24bit));
  const std::size_t size = layout.FrameWidth == 288 ? 186678 : 46710;
  if (bytes.size() != size) return QString("file %1 has %2 bytes").arg(number).arg(bytes.size());
  if (bytes != expected) return QString("file %1 differs from its frame").arg(number);

  // The stored rows against the sheet itself: the bottom row comes first, the top row last,
  // blue, green, red.
  const auto [left, top] = FrameOrigin(number - 1, layout);
  const int rowBytes = layout.FrameWidth * 3;
  for (const int stored : {0, layout.FrameHeight - 1}) {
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

// A dialog holding a sheet, shown, on frame 3.
struct TExportDialog {
  explicit TExportDialog(TDialogKind kind, TSheetKind sheetKind = TSheetKind::Bits24)
      : Dialog(MakeDialog(kind)), Sheet(MakeSheet(kind, sheetKind)) {
    Dialog->InImage->SetPicture(Sheet);
    Dialog->show();
    for (int i = 0; i < 3; ++i) Dialog->ButtonStep->click();
  }

  // Whether the dialog is back to its usable state: caption, buttons, frame 3 in the counter.
  QString Usable() const {
    if (Dialog->windowTitle() != U("変換ダイアログ")) return "caption " + Dialog->windowTitle();
    for (const QPushButton* button : ExportOrderButtons(*Dialog)) {
      if (!button->isEnabled()) return button->objectName() + " disabled";
    }
    if (!Dialog->CheckBoxSlow->isEnabled()) return "CheckBoxSlow disabled";
    if (Dialog->FrameIndex != 3 || Dialog->StaticText1->text() != "3") return "frame index moved";
    return {};
  }

  std::unique_ptr<TConvDialog> Dialog;
  TBitmap Sheet;
};

// Records, in order, the caption changes of a dialog and the enabled changes of its buttons.
class TChangeLog : public QObject {
 public:
  explicit TChangeLog(TConvDialog& dialog) : dialog_(dialog) {
    dialog.installEventFilter(this);
    for (QPushButton* button : ExportOrderButtons(dialog)) button->installEventFilter(this);
    dialog.CheckBoxSlow->installEventFilter(this);
  }
  QStringList Entries;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange && object == &dialog_) {
      Entries << dialog_.windowTitle();
    } else if (event->type() == QEvent::EnabledChange) {
      const auto* w = static_cast<QWidget*>(object);
      Entries << w->objectName() + (w->isEnabled() ? " on" : " off");
    }
    return false;
  }

 private:
  TConvDialog& dialog_;
};

}  // namespace

class DialogExportTest : public QObject {
  Q_OBJECT

 private slots:
  void writesTheSixteenFrames_data();
  void writesTheSixteenFrames();
  void emptyFolderIsTheCurrentFolder();
  void stepsInOrderWithoutTheEventLoop();
  void secondRunRewritesTheSameBytes();
  void missingFolderWritesNothing_data();
  void missingFolderWritesNothing();
  void laterFailureKeepsEarlierFiles();
};

void DialogExportTest::writesTheSixteenFrames_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<TSheetKind>("sheet");
  QTest::addColumn<QString>("subfolder");  // created inside a temporary folder
  QTest::addColumn<bool>("trailingSlash");
  for (TDialogKind kind : {TDialogKind::Large, TDialogKind::Small}) {
    const char* k = KindName(kind);
    QTest::addRow("%s 24-bit", k) << kind << TSheetKind::Bits24 << "" << false;
    QTest::addRow("%s 8-bit", k) << kind << TSheetKind::Bits8 << "" << false;
    QTest::addRow("%s trailing slash", k) << kind << TSheetKind::Bits24 << "" << true;
    QTest::addRow("%s japanese folder", k)
        << kind << TSheetKind::Bits24 << U("出力 フォルダ") << false;
  }
}

void DialogExportTest::writesTheSixteenFrames() {
  QFETCH(TDialogKind, kind);
  QFETCH(TSheetKind, sheet);
  QFETCH(QString, subfolder);
  QFETCH(bool, trailingSlash);
  TTestFolder temp;
  QString folder = QPath(temp);
  if (!subfolder.isEmpty()) {
    QVERIFY(QDir(folder).mkdir(subfolder));
    folder += "/" + subfolder;
  }
  TExportDialog d(kind, sheet);
  d.Dialog->OutputFolder = (folder + (trailingSlash ? "/" : "")).toStdString();
  TReportCapture reports;

  d.Dialog->ButtonConv->click();

  QVERIFY(reports.Reports.empty());
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(),
           FrameCount);
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(folder, number, d.Sheet, d.Dialog->Layout));
  }
  CHECK_EMPTY(d.Usable());
  // The preview was left on the last frame written; the next action redraws FrameIndex.
  QVERIFY(SamePixels(d.Dialog->OutImage->Picture(),
                     ExpectedFrame(d.Sheet, d.Dialog->Layout, 15, TPixelFormat::pf32bit)));
  d.Dialog->ButtonStep->click();
  QVERIFY(SamePixels(d.Dialog->OutImage->Picture(),
                     ExpectedFrame(d.Sheet, d.Dialog->Layout, 4, TPixelFormat::pf32bit)));
}

void DialogExportTest::emptyFolderIsTheCurrentFolder() {
  TTestFolder temp;
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(QPath(temp)));
  TExportDialog d(TDialogKind::Small);
  d.Dialog->OutputFolder.clear();
  TReportCapture reports;
  d.Dialog->ButtonConv->click();
  QVERIFY(QDir::setCurrent(previous));

  QVERIFY(reports.Reports.empty());
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Dialog->Layout));
  }
  QVERIFY(!QFile::exists(previous + "/Kinoq01.bmp") || previous == QPath(temp));
}

void DialogExportTest::stepsInOrderWithoutTheEventLoop() {
  TTestFolder temp;
  TExportDialog d(TDialogKind::Large);
  d.Dialog->OutputFolder = temp.Path();
  TChangeLog log(*d.Dialog);
  // Waiting in the queue: a press on Step, a zero timer and a playback tick. None may run
  // before the export ends.
  QString captionSeenByQueue;
  QMetaObject::invokeMethod(d.Dialog->ButtonStep, &QPushButton::click, Qt::QueuedConnection);
  QTimer::singleShot(0, this, [&] { captionSeenByQueue = d.Dialog->windowTitle(); });
  QSignalSpy ticks(d.Dialog->Timer1, &QTimer::timeout);
  connect(d.Dialog->Timer1, &QTimer::timeout, d.Dialog->Timer1, &QTimer::stop);  // one tick
  d.Dialog->Timer1->start(5);
  QTest::qSleep(20);  // the tick is due before the press

  d.Dialog->ButtonConv->click();

  const QStringList buttons = {"ButtonConv", "ButtonTop", "ButtonStep",  "ButtonBack",
                               "ButtonHigh", "ButtonLow", "ButtonCancel"};
  QStringList expected = {U("変換処理中")};
  for (const QString& b : buttons) expected << b + " off";
  for (const QString& b : buttons) expected << b + " on";
  expected << U("変換ダイアログ");
  QCOMPARE(log.Entries, expected);
  QCOMPARE(d.Dialog->FrameIndex, 3);
  QCOMPARE(ticks.count(), 0);
  QVERIFY(captionSeenByQueue.isEmpty());

  // Afterwards the queue runs: the press, and the playback goes on with its next tick.
  QTRY_COMPARE(ticks.count(), 1);
  QCOMPARE(captionSeenByQueue, U("変換ダイアログ"));
  QCOMPARE(d.Dialog->FrameIndex, 5);
}

void DialogExportTest::secondRunRewritesTheSameBytes() {
  TTestFolder temp;
  TExportDialog d(TDialogKind::Large, TSheetKind::Bits8);
  d.Dialog->OutputFolder = temp.Path();
  // A longer file of the same name is replaced entirely.
  WriteFileBytes(FileIn(QPath(temp), 3).toStdString(), TBytes(300000, 'x'));
  TReportCapture reports;
  d.Dialog->ButtonConv->click();
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Dialog->Layout));
  }
  const TListing first = ListFolder(temp.Path());
  QCOMPARE(first.size(), std::size_t{FrameCount});
  d.Dialog->ButtonConv->click();
  QVERIFY(reports.Reports.empty());
  QVERIFY(ListFolder(temp.Path()) == first);
}

void DialogExportTest::missingFolderWritesNothing_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<QString>("suffix");
  QTest::newRow("large") << TDialogKind::Large << "";
  QTest::newRow("small, trailing slash") << TDialogKind::Small << "/";
}

void DialogExportTest::missingFolderWritesNothing() {
  QFETCH(TDialogKind, kind);
  QFETCH(QString, suffix);
  TTestFolder temp;
  const QString missing = QPath(temp) + "/nofolder";
  TExportDialog d(kind);
  d.Dialog->OutputFolder = (missing + suffix).toStdString();
  QString stateAtReport;
  TReportCapture reports([&] { stateAtReport = d.Usable(); });

  d.Dialog->ButtonConv->click();

  QCOMPARE(int(reports.Reports.size()), 1);
  const std::string path = (missing + "/Kinoq01.bmp").toStdString();
  QCOMPARE(reports.Reports[0].Text,
           QString::fromStdString(ReportText(FormatMessage(msg::FileCreate, path))));
  QCOMPARE(reports.Reports[0].Caption, QString("Kinoquad"));
  QVERIFY2(stateAtReport.isEmpty(), qPrintable(stateAtReport));  // restored before the report
  QVERIFY(QDir(QPath(temp)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  CHECK_EMPTY(d.Usable());

  // Still usable: it steps, and exports once the folder is there.
  d.Dialog->ButtonStep->click();
  QCOMPARE(d.Dialog->StaticText1->text(), QString("4"));
  QVERIFY(QDir(QPath(temp)).mkdir("nofolder"));
  d.Dialog->ButtonConv->click();
  QCOMPARE(int(reports.Reports.size()), 1);
  CHECK_EMPTY(CheckFrameFile(missing, 16, d.Sheet, d.Dialog->Layout));
}

void DialogExportTest::laterFailureKeepsEarlierFiles() {
  TTestFolder temp;
  // File 05 cannot be created: a folder has its name.
  QVERIFY(QDir(QPath(temp)).mkdir("Kinoq05.bmp"));
  TExportDialog d(TDialogKind::Small, TSheetKind::Bits8);
  d.Dialog->OutputFolder = temp.Path();
  QString stateAtReport;
  TReportCapture reports([&] { stateAtReport = d.Usable(); });

  d.Dialog->ButtonConv->click();

  QCOMPARE(int(reports.Reports.size()), 1);
  const std::string path = (QPath(temp) + "/Kinoq05.bmp").toStdString();
  QCOMPARE(reports.Reports[0].Text,
           QString::fromStdString(ReportText(FormatMessage(msg::FileCreate, path))));
  QVERIFY2(stateAtReport.isEmpty(), qPrintable(stateAtReport));
  for (int number = 1; number <= 4; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Dialog->Layout));
  }
  for (int number = 6; number <= FrameCount; ++number) {
    QVERIFY2(!QFile::exists(FileIn(QPath(temp), number)), qPrintable(FileIn(QPath(temp), number)));
  }
  QVERIFY(QFileInfo(FileIn(QPath(temp), 5)).isDir());
  CHECK_EMPTY(d.Usable());
  // The preview holds the frame of the failed file; the counter still shows FrameIndex.
  QVERIFY(SamePixels(d.Dialog->OutImage->Picture(),
                     ExpectedFrame(d.Sheet, d.Dialog->Layout, 4, TPixelFormat::pf32bit)));
}

QTEST_MAIN(DialogExportTest)
#include "DialogExportTest.moc"
