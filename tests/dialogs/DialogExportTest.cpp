// The convert button and the preview's menu: the sixteen frame files, their bytes, the paths,
// the order of the steps. (Exports that fail: tests/faults.)
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>

#include "DialogTestSupport.h"
#include "encoders/FrameEncode.h"
#include "export/ExportFormats.h"
#include "messages/Messages.h"

namespace {

// The frame the export tests start from: Step pressed three times.
constexpr int kStartFrame = 3;

// Records, in order, the caption changes of a dialog and the enabled changes of its buttons.
class TChangeLog : public QObject {
 public:
  explicit TChangeLog(TConvDialog& dialog) : dialog_(dialog) {
    dialog.installEventFilter(this);
    for (QPushButton* button : ExportOrderButtons(dialog)) button->installEventFilter(this);
    Control<QWidget>(dialog, "CheckBoxSlow")->installEventFilter(this);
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

std::vector<TBitmap> ExpectedFrames(const TTestDialog& d) {
  std::vector<TBitmap> frames;
  for (int i = 0; i < FrameCount; ++i) {
    frames.push_back(ExpectedFrame(d.Sheet, d.Layout, i, TPixelFormat::pf24bit));
  }
  return frames;
}

// The caption and button changes of one export, as the convert button makes them.
QStringList ExportChanges() {
  QStringList changes = {U("変換処理中")};
  for (const QString& b : ExportOrder) changes << b + " off";
  for (const QString& b : ExportOrder) changes << b + " on";
  changes << U("変換ダイアログ");
  return changes;
}

// The action of the preview's menu with the given name.
QAction* MenuAction(const TConvDialog& dialog, const char* name) {
  return Control<QAction>(*Control<QMenu>(dialog, "ExportMenu1"), name);
}

}  // namespace

class DialogExportTest : public QObject {
  Q_OBJECT

 private slots:
  void writesTheSixteenFrames_data();
  void writesTheSixteenFrames();
  void emptyFolderIsTheCurrentFolder();
  void stepsInOrderWithoutTheEventLoop();
  void secondRunRewritesTheSameBytes();
  void menuOpensOnThePreviewOnly_data();
  void menuOpensOnThePreviewOnly();
  void previewTipNamesTheMenu_data();
  void previewTipNamesTheMenu();
  void pngFramesLikeTheConvertButton();
  void animationAtTheLastPressedSpeed_data();
  void animationAtTheLastPressedSpeed();
  void animationsFollowTheBounceItem_data();
  void animationsFollowTheBounceItem();
  void saveDialogProposesTheSheetsName_data();
  void saveDialogProposesTheSheetsName();
  void replacingAFileQtDoesNotSeeIsAsked_data();
  void replacingAFileQtDoesNotSeeIsAsked();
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
  TTestDialog d(kind, sheet, kStartFrame);
  d.Dialog->SetOutputFolder((folder + (trailingSlash ? "/" : "")).toStdString());
  TReportCapture reports;

  Click(*d.Dialog, "ButtonConv");

  QVERIFY(reports.Reports.empty());
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(),
           FrameCount);
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(folder, number, d.Sheet, d.Layout));
  }
  CHECK_EMPTY(d.Usable(kStartFrame));
  // The preview was left on the last frame written; the next action redraws from the counter's
  // frame.
  CHECK_EMPTY(d.PreviewHolds(15));
  Click(*d.Dialog, "ButtonStep");
  CHECK_EMPTY(d.Showing(kStartFrame + 1));
}

void DialogExportTest::emptyFolderIsTheCurrentFolder() {
  TTestFolder temp;
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(QPath(temp)));
  TTestDialog d(TDialogKind::Small, TSheetKind::Bits24, kStartFrame);
  d.Dialog->SetOutputFolder({});
  TReportCapture reports;
  Click(*d.Dialog, "ButtonConv");
  QVERIFY(QDir::setCurrent(previous));

  QVERIFY(reports.Reports.empty());
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Layout));
  }
  QVERIFY(!QFile::exists(previous + "/Kinoq01.bmp") || previous == QPath(temp));
}

void DialogExportTest::stepsInOrderWithoutTheEventLoop() {
  TTestFolder temp;
  TTestDialog d(TDialogKind::Large, TSheetKind::Bits24, kStartFrame);
  d.Dialog->SetOutputFolder(temp.Path());
  TChangeLog log(*d.Dialog);
  QTimer* const timer = TimerOf(*d.Dialog);
  // Waiting in the queue: a press on Step, a zero timer and a playback tick. None may run
  // before the export ends.
  QString captionSeenByQueue;
  QMetaObject::invokeMethod(Control<QPushButton>(*d.Dialog, "ButtonStep"), &QPushButton::click,
                            Qt::QueuedConnection);
  QTimer::singleShot(0, this, [&] { captionSeenByQueue = d.Dialog->windowTitle(); });
  QSignalSpy ticks(timer, &QTimer::timeout);
  connect(timer, &QTimer::timeout, timer, &QTimer::stop);  // one tick
  timer->start(5);
  QTest::qSleep(20);  // the tick is due before the press

  Click(*d.Dialog, "ButtonConv");

  QCOMPARE(log.Entries, ExportChanges());
  QCOMPARE(Counter(*d.Dialog), QString::number(kStartFrame));
  QCOMPARE(ticks.count(), 0);
  QVERIFY(captionSeenByQueue.isEmpty());

  // Afterwards the queue runs: the press, and the playback goes on with its next tick.
  QTRY_COMPARE(ticks.count(), 1);
  QCOMPARE(captionSeenByQueue, U("変換ダイアログ"));
  CHECK_EMPTY(d.Showing(kStartFrame + 2));
}

void DialogExportTest::secondRunRewritesTheSameBytes() {
  TTestFolder temp;
  TTestDialog d(TDialogKind::Large, TSheetKind::Bits8, kStartFrame);
  d.Dialog->SetOutputFolder(temp.Path());
  // A longer file of the same name is replaced entirely.
  WriteFileBytes(QPath(temp, ExpectedFileName(3)).toStdString(), TBytes(300000, 'x'));
  TReportCapture reports;
  Click(*d.Dialog, "ButtonConv");
  for (int number = 1; number <= FrameCount; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Layout));
  }
  const TListing first = ListFolder(temp.Path());
  QCOMPARE(first.size(), std::size_t{FrameCount});
  Click(*d.Dialog, "ButtonConv");
  QVERIFY(reports.Reports.empty());
  QVERIFY(ListFolder(temp.Path()) == first);
}

void DialogExportTest::menuOpensOnThePreviewOnly_data() {
  AddDialogKinds();
}

void DialogExportTest::menuOpensOnThePreviewOnly() {
  QFETCH(TDialogKind, kind);
  TTestDialog d(kind, TSheetKind::Bits24, kStartFrame);
  auto* menu = Control<QMenu>(*d.Dialog, "ExportMenu1");
  QStringList texts, names;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    texts << action->text();
    names << action->objectName();
  }
  QCOMPARE(texts, QStringList({U("ｱﾆﾒｰｼｮﾝ GIF で保存(&G)..."), U("ｱﾆﾒｰｼｮﾝ WebP で保存(&W)..."),
                               U("ｱﾆﾒｰｼｮﾝ WebP (共有用・非可逆) で保存(&S)..."),
                               U("ｱﾆﾒｰｼｮﾝ MP4 で保存(&M)..."), U("ｱﾆﾒｰｼｮﾝ APNG で保存(&A)..."),
                               U("往復"), U("ﾌﾚｰﾑを PNG で出力(&P)")}));
  QCOMPARE(names,
           QStringList({"SaveGifAction", "SaveWebpAction", "ShareWebpAction", "SaveMp4Action",
                        "SaveApngAction", "BounceAction", "PngFramesAction"}));
  QAction* const bounce = MenuAction(*d.Dialog, "BounceAction");
  QVERIFY(bounce->isCheckable());
  QVERIFY(!bounce->isChecked());

  // A right click on the preview, on a button, and the menu key with the focus on a button.
  const auto request = [&](const char* name, QContextMenuEvent::Reason reason) {
    QWidget* const widget = Control<QWidget>(*d.Dialog, name);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(reason, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
  };
  request("OutImage", QContextMenuEvent::Mouse);
  QTRY_VERIFY(menu->isVisible());
  menu->hide();
  request("ButtonStep", QContextMenuEvent::Mouse);
  QVERIFY(!menu->isVisible());
  request("ButtonConv", QContextMenuEvent::Keyboard);
  QTRY_VERIFY(menu->isVisible());
  menu->hide();
}

void DialogExportTest::previewTipNamesTheMenu_data() {
  AddDialogKinds();
}

void DialogExportTest::previewTipNamesTheMenu() {
  QFETCH(TDialogKind, kind);
  TTestDialog d(kind, TSheetKind::Bits24, kStartFrame);
  // The help event goes where the pointer is, as for a pointer resting there.
  const auto tipAt = [&d](const char* name) {
    QWidget* const widget = Control<QWidget>(*d.Dialog, name);
    const QPoint at = widget->mapTo(d.Dialog.get(), widget->rect().center());
    QWidget* under = d.Dialog->childAt(at);
    QHelpEvent event(QEvent::ToolTip, under->mapFrom(d.Dialog.get(), at),
                     d.Dialog->mapToGlobal(at));
    QApplication::sendEvent(under, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const QString tip = tipAt("OutImage");
  for (const char* word : {"右ｸﾘｯｸ", "ｱﾆﾒｰｼｮﾝ", "GIF", "WebP", "PNG"}) {
    QVERIFY2(tip.contains(U(word)), qPrintable(word + (" is not in the tip: " + tip)));
  }
  QToolTip::hideText();
  QTRY_VERIFY(!QToolTip::isVisible());
  QCOMPARE(tipAt("ButtonStep"), QString());
}

void DialogExportTest::pngFramesLikeTheConvertButton() {
  TTestFolder temp;
  TTestDialog d(TDialogKind::Small, TSheetKind::Bits8, kStartFrame);
  d.Dialog->SetOutputFolder(temp.Path());
  TChangeLog log(*d.Dialog);
  TReportCapture reports;

  MenuAction(*d.Dialog, "PngFramesAction")->trigger();

  QVERIFY(reports.Reports.empty());
  QCOMPARE(log.Entries, ExportChanges());
  const std::vector<TBitmap> frames = ExpectedFrames(d);
  QStringList expectedNames;
  for (int number = 1; number <= FrameCount; ++number) {
    const QString name = ExpectedFileName(number, "png");
    expectedNames << name;
    QVERIFY2(
        ReadFileBytes((QPath(temp) + "/" + name).toStdString()) == EncodePng(frames[number - 1]),
        qPrintable(name));
  }
  QCOMPARE(QDir(QPath(temp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           expectedNames);
  CHECK_EMPTY(d.Usable(kStartFrame));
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
  TTestDialog d(TDialogKind::Small);
  d.Dialog->SetOutputFolder(temp.Path());
  for (const QString& name : presses) Click(*d.Dialog, name);
  TimerOf(*d.Dialog)->stop();
  Click(*d.Dialog, "ButtonTop");
  for (int i = 0; i < kStartFrame; ++i) Click(*d.Dialog, "ButtonStep");
  TReportCapture reports;

  MenuAction(*d.Dialog, webp ? "SaveWebpAction" : "SaveGifAction")->trigger();
  auto* save = Control<QFileDialog>(*d.Dialog, "SaveDialog1");
  QVERIFY(save->isVisible());
  const QString name = webp ? "Kinoq.webp" : "Kinoq.gif";
  QCOMPARE(save->selectedFiles(), QStringList(QDir(QPath(temp)).filePath(name)));
  QCOMPARE(save->windowTitle(), U("名前を付けて保存"));
  QCOMPARE(save->nameFilters(),
           QStringList(webp ? U("WebP ｱﾆﾒｰｼｮﾝ(*.webp)") : U("GIF ｱﾆﾒｰｼｮﾝ(*.gif)")));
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
  CHECK_EMPTY(d.Usable(kStartFrame));
  QTRY_VERIFY(!d.Dialog->findChild<QFileDialog*>("SaveDialog1"));  // gone once answered
}

void DialogExportTest::animationsFollowTheBounceItem_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<TExportFormat>("format");
  QTest::addColumn<bool>("bounce");
  for (const bool bounce : {false, true}) {
    const char* way = bounce ? "forwards and back" : "forwards";
    QTest::addRow("gif, %s", way) << "SaveGifAction" << TExportFormat::Gif << bounce;
    QTest::addRow("webp, %s", way) << "SaveWebpAction" << TExportFormat::Webp << bounce;
    QTest::addRow("sharing webp, %s", way) << "ShareWebpAction" << TExportFormat::Webp << bounce;
    QTest::addRow("mp4, %s", way) << "SaveMp4Action" << TExportFormat::Mp4 << bounce;
    QTest::addRow("apng, %s", way) << "SaveApngAction" << TExportFormat::Apng << bounce;
  }
}

// The tick of 往復 decides the frames every animation save writes: 1 to 16, or 1 to 16 and 15 to
// 2; the sharing WebP is the lossy one of the format table.
void DialogExportTest::animationsFollowTheBounceItem() {
  QFETCH(QString, action);
  QFETCH(TExportFormat, format);
  QFETCH(bool, bounce);
  TTestFolder temp;
  TTestDialog d(TDialogKind::Small);
  d.Dialog->SetOutputFolder(temp.Path());
  Click(*d.Dialog, "ButtonLow");
  TimerOf(*d.Dialog)->stop();
  // Ticked twice over when forwards only: what counts is the tick when the name is accepted.
  QAction* const item = MenuAction(*d.Dialog, "BounceAction");
  item->trigger();
  if (!bounce) item->trigger();
  QCOMPARE(item->isChecked(), bounce);
  TReportCapture reports;

  MenuAction(*d.Dialog, qPrintable(action))->trigger();
  auto* save = Control<QFileDialog>(*d.Dialog, "SaveDialog1");
  const QString path = save->selectedFiles().value(0);
  static_cast<QDialog*>(save)->accept();

  QVERIFY(reports.Reports.empty());
  const std::vector<TBitmap> each = ExpectedFrames(d);
  std::vector<TBitmap> frames;
  if (bounce) {
    for (const int index : BounceOrder) frames.push_back(each[index]);
  } else {
    frames = each;
  }
  if (format == TExportFormat::Mp4) {
    // libx264 reads memory it has not written (ffmpeg's own command line writes other bytes under
    // MALLOC_PERTURB_): the video is checked by what it plays, its frames and their rate.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                            "stream=codec_name,pix_fmt,r_frame_rate,nb_read_packets", "-of",
                            "default=noprint_wrappers=1", path});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.readAllStandardOutput(),
             QByteArray("codec_name=h264\npix_fmt=yuv420p\nr_frame_rate=4/1\nnb_read_packets=") +
                 QByteArray::number(static_cast<qsizetype>(frames.size())) + "\n");
    CHECK_EMPTY(d.Usable(0));
    return;
  }
  const int quality = action.startsWith("Share") ? FormatInfo(format).SharingQuality : -1;
  const TAnimationSettings settings{.FrameDelayMs = 250, .Quality = quality};
  const TBytes expected = std::get<TAnimationEncoder>(FormatInfo(format).Encoder)(frames, settings);
  QVERIFY(ReadFileBytes(path.toStdString()) == expected);
  CHECK_EMPTY(d.Usable(0));
}

// Names are bytes: a folder or a sheet whose name is no UTF-8 (from another system, in
// Shift-JIS) is proposed as Qt shows it, and the animation is written under the bytes.
void DialogExportTest::saveDialogProposesTheSheetsName_data() {
  QTest::addColumn<QByteArray>("folder");  // the output folder, below a temporary one
  QTest::addColumn<QByteArray>("sheet");   // as the main window hands it over
  QTest::addColumn<QByteArray>("stem");    // what each save's proposed name starts with
  const QByteArray shiftJis("\x83\x65\x83\x58\x83\x67");  // テスト
  QTest::newRow("a path") << QByteArray() << QByteArray("/cards/IMG_0042.JPG")
                          << QByteArray("IMG_0042");
  QTest::newRow("japanese, two dots")
      << QByteArray() << U("運動会.2024.jpg").toUtf8() << U("運動会.2024").toUtf8();
  QTest::newRow("no extension") << QByteArray() << QByteArray("sheet") << QByteArray("sheet");
  QTest::newRow("no name of its own") << QByteArray() << QByteArray("..jpg") << QByteArray("Kinoq");
  QTest::newRow("none given") << QByteArray() << QByteArray() << QByteArray("Kinoq");
  QTest::newRow("folder not UTF-8")
      << QByteArray("\xff\xfe") << QByteArray("/x/\xff\xfe/a.jpg") << QByteArray("a");
  QTest::newRow("Shift-JIS sheet") << QByteArray() << shiftJis + ".jpg" << shiftJis;
  QTest::newRow("Shift-JIS sheet in its Shift-JIS folder")
      << shiftJis << QByteArray("/x/") + shiftJis + "/" + shiftJis + ".JPG" << shiftJis;
}

void DialogExportTest::saveDialogProposesTheSheetsName() {
  QFETCH(QByteArray, folder);
  QFETCH(QByteArray, sheet);
  QFETCH(QByteArray, stem);
  TTestFolder temp;
  const std::string output =
      folder.isEmpty() ? temp.Path() : temp.Path() + "/" + folder.toStdString();
  QVERIFY(folder.isEmpty() || ::mkdir(output.c_str(), 0700) == 0);
  TTestDialog d(TDialogKind::Large);
  d.Dialog->TakeSheet(d.Sheet, sheet.toStdString());
  d.Dialog->SetOutputFolder(output);
  // Each save its own name: the lossy WebP never proposes the exact one's.
  const std::pair<const char*, QByteArray> proposals[] = {{"SaveGifAction", stem + ".gif"},
                                                          {"SaveWebpAction", stem + ".webp"},
                                                          {"ShareWebpAction", stem + "-share.webp"},
                                                          {"SaveMp4Action", stem + ".mp4"},
                                                          {"SaveApngAction", stem + ".png"}};
  for (const auto& [action, name] : proposals) {
    MenuAction(*d.Dialog, action)->trigger();
    auto* save = Control<QFileDialog>(*d.Dialog, "SaveDialog1");
    const std::string path = output + "/" + name.toStdString();
    QCOMPARE(save->selectedFiles(), QStringList(QFile::decodeName(path.c_str())));
    save->reject();
    QTRY_VERIFY(!d.Dialog->findChild<QFileDialog*>("SaveDialog1"));
  }
  QVERIFY(ListFolder(output).empty());

  // Accepted as proposed: written under the proposed bytes.
  TReportCapture reports;
  MenuAction(*d.Dialog, "SaveGifAction")->trigger();
  static_cast<QDialog*>(Control<QFileDialog>(*d.Dialog, "SaveDialog1"))->accept();
  QVERIFY(reports.Reports.empty());
  const TListing written = ListFolder(output);
  QCOMPARE(written.size(), std::size_t{1});
  QCOMPARE(written.begin()->first, (stem + ".gif").toStdString());
  const TBytes& bytes = written.begin()->second.bytes;
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 6))),
           QByteArray("GIF89a"));
}

// Qt's save dialog asks before it replaces a file it lists; a file whose name is no UTF-8 it
// does not list, so the menu asks the same: No keeps the file, Yes writes the animation.
void DialogExportTest::replacingAFileQtDoesNotSeeIsAsked_data() {
  QTest::addColumn<bool>("replace");
  QTest::newRow("No") << false;
  QTest::newRow("Yes") << true;
}

void DialogExportTest::replacingAFileQtDoesNotSeeIsAsked() {
  QFETCH(bool, replace);
  TTestFolder temp;
  TTestDialog d(TDialogKind::Small);
  const std::string name = "\x83\x65\x83\x58\x83\x67";  // テスト in Shift-JIS
  d.Dialog->TakeSheet(d.Sheet, "/cards/" + name + ".jpg");
  d.Dialog->SetOutputFolder(temp.Path());
  const std::string path = temp.Path() + "/" + name + ".gif";
  const TBytes old = {'o', 'l', 'd'};
  WriteFileBytes(path, old);
  TReportCapture reports;

  MenuAction(*d.Dialog, "SaveGifAction")->trigger();
  static_cast<QDialog*>(Control<QFileDialog>(*d.Dialog, "SaveDialog1"))->accept();
  QMessageBox* ask = nullptr;
  QTRY_VERIFY((ask = d.Dialog->findChild<QMessageBox*>("ReplaceQuestion")) != nullptr);
  QCOMPARE(ReadFileBytes(path), old);  // nothing written before the answer
  QCOMPARE(ask->defaultButton(), ask->button(QMessageBox::No));
  QVERIFY(ask->text().contains(QFile::decodeName((name + ".gif").c_str())));
  ask->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();

  QVERIFY(reports.Reports.empty());
  const TBytes written = ReadFileBytes(path);
  if (replace) {
    QVERIFY(written == EncodeGif(ExpectedFrames(d), {}));
  } else {
    QVERIFY(written == old);
  }
  QCOMPARE(ListFolder(temp.Path()).size(), std::size_t{1});
}

QTEST_MAIN(DialogExportTest)
#include "DialogExportTest.moc"
