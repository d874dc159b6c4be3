// The convert button: the sixteen frame files, their bytes, the paths, and failures.
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "DialogTestSupport.h"
#include "dialog/ExportMenu.h"
#include "encoders/FrameEncode.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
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
  void menuOpensOnThePreviewOnly_data();
  void menuOpensOnThePreviewOnly();
  void previewTipNamesTheMenu_data();
  void previewTipNamesTheMenu();
  void pngFramesLikeTheConvertButton();
  void animationAtTheLastPressedSpeed_data();
  void animationAtTheLastPressedSpeed();
  void animationFailureIsReported();
};

namespace {

std::vector<TBitmap> ExpectedFrames(const TExportDialog& d) {
  std::vector<TBitmap> frames;
  for (int i = 0; i < FrameCount; ++i) {
    frames.push_back(ExpectedFrame(d.Sheet, d.Dialog->Layout, i, TPixelFormat::pf24bit));
  }
  return frames;
}

// The caption and button changes of one export, as the convert button makes them.
QStringList ExportChanges() {
  const QStringList buttons = {"ButtonConv", "ButtonTop", "ButtonStep",  "ButtonBack",
                               "ButtonHigh", "ButtonLow", "ButtonCancel"};
  QStringList changes = {U("変換処理中")};
  for (const QString& b : buttons) changes << b + " off";
  for (const QString& b : buttons) changes << b + " on";
  changes << U("変換ダイアログ");
  return changes;
}

// Opens the save dialog of the menu's action and returns it.
QFileDialog* OpenSaveDialog(TConvDialog& dialog, QAction* action) {
  action->trigger();
  return dialog.findChild<QFileDialog*>("SaveDialog1");
}

}  // namespace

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

  QCOMPARE(log.Entries, ExportChanges());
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

void DialogExportTest::menuOpensOnThePreviewOnly_data() {
  AddDialogKinds();
}

void DialogExportTest::menuOpensOnThePreviewOnly() {
  QFETCH(TDialogKind, kind);
  TExportDialog d(kind);
  auto* menu = d.Dialog->findChild<QMenu*>("ExportMenu1");
  QVERIFY(menu);
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  QCOMPARE(texts, QStringList({U("ｱﾆﾒｰｼｮﾝ GIF で保存(&G)..."), U("ｱﾆﾒｰｼｮﾝ WebP で保存(&W)..."),
                               U("ﾌﾚｰﾑを PNG で出力(&P)")}));

  // A right click on the preview, on a button, and the menu key with the focus on a button.
  const auto request = [](QWidget* widget, QContextMenuEvent::Reason reason) {
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(reason, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
  };
  request(d.Dialog->OutImage, QContextMenuEvent::Mouse);
  QTRY_VERIFY(menu->isVisible());
  menu->hide();
  request(d.Dialog->ButtonStep, QContextMenuEvent::Mouse);
  QVERIFY(!menu->isVisible());
  request(d.Dialog->ButtonConv, QContextMenuEvent::Keyboard);
  QTRY_VERIFY(menu->isVisible());
  menu->hide();
}

void DialogExportTest::previewTipNamesTheMenu_data() {
  AddDialogKinds();
}

void DialogExportTest::previewTipNamesTheMenu() {
  QFETCH(TDialogKind, kind);
  TExportDialog d(kind);
  // The help event goes where the pointer is, as for a pointer resting there.
  const auto tipAt = [&d](QWidget* widget) {
    const QPoint at = widget->mapTo(d.Dialog.get(), widget->rect().center());
    QWidget* under = d.Dialog->childAt(at);
    QHelpEvent event(QEvent::ToolTip, under->mapFrom(d.Dialog.get(), at),
                     d.Dialog->mapToGlobal(at));
    QApplication::sendEvent(under, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const QString tip = tipAt(d.Dialog->OutImage);
  for (const char* word : {"右ｸﾘｯｸ", "ｱﾆﾒｰｼｮﾝ", "GIF", "WebP", "PNG"}) {
    QVERIFY2(tip.contains(U(word)), qPrintable(word + (" is not in the tip: " + tip)));
  }
  QToolTip::hideText();
  QTRY_VERIFY(!QToolTip::isVisible());
  QCOMPARE(tipAt(d.Dialog->ButtonStep), QString());
}

void DialogExportTest::pngFramesLikeTheConvertButton() {
  TTestFolder temp;
  TExportDialog d(TDialogKind::Small, TSheetKind::Bits8);
  d.Dialog->OutputFolder = temp.Path();
  TChangeLog log(*d.Dialog);
  TReportCapture reports;

  d.Dialog->ExportMenu->PngFramesAction->trigger();

  QVERIFY(reports.Reports.empty());
  QCOMPARE(log.Entries, ExportChanges());
  const std::vector<TBitmap> frames = ExpectedFrames(d);
  QStringList expectedNames;
  for (int number = 1; number <= FrameCount; ++number) {
    const QString name = QString::fromStdString(FrameFileName(number, "png"));
    expectedNames << name;
    QVERIFY2(
        ReadFileBytes((QPath(temp) + "/" + name).toStdString()) == EncodePng(frames[number - 1]),
        qPrintable(name));
  }
  QCOMPARE(QDir(QPath(temp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           expectedNames);
  CHECK_EMPTY(d.Usable());
}

void DialogExportTest::animationAtTheLastPressedSpeed_data() {
  QTest::addColumn<bool>("webp");
  QTest::addColumn<QStringList>("presses");  // buttons clicked, in order
  QTest::addColumn<int>("interval");
  QTest::newRow("gif, no press") << false << QStringList() << 125;
  QTest::newRow("gif, low") << false << QStringList({"ButtonLow"}) << 250;
  QTest::newRow("gif, slow high") << false << QStringList({"CheckBoxSlow", "ButtonHigh"}) << 500;
  QTest::newRow("gif, slow low, slow off")
      << false << QStringList({"CheckBoxSlow", "ButtonLow", "CheckBoxSlow"}) << 1000;
  QTest::newRow("gif, low, high") << false << QStringList({"ButtonLow", "ButtonHigh"}) << 125;
  QTest::newRow("webp, slow low") << true << QStringList({"CheckBoxSlow", "ButtonLow"}) << 1000;
}

void DialogExportTest::animationAtTheLastPressedSpeed() {
  QFETCH(bool, webp);
  QFETCH(QStringList, presses);
  QFETCH(int, interval);
  TTestFolder temp;
  TExportDialog d(TDialogKind::Small);
  d.Dialog->OutputFolder = temp.Path();
  for (const QString& name : presses) d.Dialog->findChild<QAbstractButton*>(name)->click();
  d.Dialog->Timer1->stop();
  d.Dialog->ButtonTop->click();
  for (int i = 0; i < 3; ++i) d.Dialog->ButtonStep->click();
  TReportCapture reports;

  QFileDialog* save = OpenSaveDialog(
      *d.Dialog, webp ? d.Dialog->ExportMenu->SaveWebpAction : d.Dialog->ExportMenu->SaveGifAction);
  QVERIFY(save);
  QVERIFY(save->isVisible());
  const QString name = webp ? "Kinoq.webp" : "Kinoq.gif";
  QCOMPARE(save->selectedFiles(), QStringList(QDir(QPath(temp)).filePath(name)));
  QCOMPARE(save->windowTitle(), U("名前を付けて保存"));
  TChangeLog log(*d.Dialog);
  static_cast<QDialog*>(save)->accept();  // QFileDialog::accept, as its Save button calls it

  QVERIFY(reports.Reports.empty());
  QCOMPARE(log.Entries, ExportChanges());
  const TAnimationSettings settings{.FrameDelayMs = interval};
  const std::vector<std::uint8_t> expected =
      webp ? EncodeWebp(ExpectedFrames(d), settings) : EncodeGif(ExpectedFrames(d), settings);
  QVERIFY(ReadFileBytes(QDir(QPath(temp)).filePath(name).toStdString()) == expected);
  QCOMPARE(QDir(QPath(temp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList(name));
  CHECK_EMPTY(d.Usable());
  QTRY_VERIFY(!d.Dialog->findChild<QFileDialog*>("SaveDialog1"));  // gone once answered
}

void DialogExportTest::animationFailureIsReported() {
  TTestFolder temp;
  TExportDialog d(TDialogKind::Large);
  d.Dialog->OutputFolder = temp.Path();
  QString stateAtReport;
  TReportCapture reports([&] { stateAtReport = d.Usable(); });

  QFileDialog* save = OpenSaveDialog(*d.Dialog, d.Dialog->ExportMenu->SaveGifAction);
  QVERIFY(save);
  const QString path = QPath(temp) + "/nofolder/Kinoq.gif";
  save->selectFile(path);
  static_cast<QDialog*>(save)->accept();  // QFileDialog::accept, as its Save button calls it

  QCOMPARE(int(reports.Reports.size()), 1);
  QCOMPARE(reports.Reports[0].Text,
           QString::fromStdString(ReportText(FormatMessage(msg::FileCreate, path.toStdString()))));
  QVERIFY2(stateAtReport.isEmpty(), qPrintable(stateAtReport));
  QVERIFY(QDir(QPath(temp)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  CHECK_EMPTY(d.Usable());
}

QTEST_MAIN(DialogExportTest)
#include "DialogExportTest.moc"
