// OK: loading and decoding the sheet, its failures, and handing the sheet and the folder to the
// conversion dialog that serves the sheet's width.
#include <QFile>
#include <cstdio>

#include <sys/resource.h>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "MainWindowFixture.h"
#include "TestSheets.h"
#include "ui/PathField.h"

namespace {

// Clicks a button of a dialog with the mouse.
void MouseClick(const TConvDialog& dialog, const char* button) {
  QTest::mouseClick(Control<QPushButton>(dialog, button), Qt::LeftButton);
}

}  // namespace

class MainOkTest : public TMainWindowFixture {
  Q_OBJECT

 private slots:
  // The failures of loading and decoding: the exact report, and nothing reaches a dialog.
  void okFailure_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("report");
    const QString missing = sheetDir_ + QStringLiteral("/missing.jpg");
    QTest::newRow("missing file") << missing
                                  << QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(missing);
    QTest::newRow("empty field") << QString() << QString::fromUtf8("ﾌｧｲﾙ  は開けません.");
    QTest::newRow("folder") << sheetDir_
                            << QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(sheetDir_);
    QTest::newRow("not a JPEG") << TextFile(QStringLiteral("text.jpg"),
                                            "this is text, not a JPEG file\n")
                                << QString::fromUtf8("JPEG ｴﾗｰ #%1.").arg(JERR_NO_SOI);
    QTest::newRow("zero bytes") << TextFile(QStringLiteral("empty.jpg"), {})
                                << QString::fromUtf8("JPEG ｴﾗｰ #%1.").arg(JERR_INPUT_EMPTY);
  }

  void okFailure() {
    QFETCH(QString, file);
    QFETCH(QString, report);
    // Each dialog has had a sheet and a folder before, and was closed again.
    PressOk(Sheet(1280, 64, 1), QStringLiteral("large before"));
    PressOk(Sheet(320, 240, 2), QStringLiteral("small before"));
    QVERIFY(reports_.empty());
    MouseClick(*convForm_, "ButtonStep");
    convForm_->hide();
    MouseClick(*convSmallForm_, "ButtonBack");
    convSmallForm_->hide();
    const TDialogState large = StateOf(*convForm_);
    const TDialogState small = StateOf(*convSmallForm_);

    PressOk(file, QStringLiteral("after"));
    QCOMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Caption, QStringLiteral("Kinoquad"));
    QCOMPARE(reports_[0].Icon, QMessageBox::Critical);
    QCOMPARE(reports_[0].Text, report);
    QVERIFY(StateOf(*convForm_) == large);
    QVERIFY(StateOf(*convSmallForm_) == small);
    QVERIFY(mainForm_->isVisible());
  }

  // A sheet whose decode needs more than the program's share of memory is refused with both
  // sizes before it is decoded: a file of a few hundred bytes announcing a progressive picture
  // of 10000 x 10000 (287 MB of coefficients and as much bitmap), under a limit on the
  // process's data.
  void okRefusesASheetOverTheMemoryLimit() {
#ifdef KINOQ_SANITIZED
    QSKIP("the sanitizer's own mappings count against the data limit");
#endif
    const TBytes jpeg = MakeSheetJpeg({.Name = "huge",
                                       .Width = 64,
                                       .Height = 48,
                                       .Progressive = true,
                                       .AnnouncedWidth = 10000,
                                       .AnnouncedHeight = 10000});
    const QString file =
        TextFile(QStringLiteral("huge.jpg"), std::string(jpeg.begin(), jpeg.end()));

    // Room for the data the process has and 200 MB more, half of which a sheet may take.
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("VmData:");
    QVERIFY(at >= 0);
    const long long dataKiB =
        text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed().split(' ').first().toLongLong();
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_DATA, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(dataKiB * 1024 + (200 << 20));
    QCOMPARE(setrlimit(RLIMIT_DATA, &lowered), 0);
    PressOk(file, QStringLiteral("out"));
    QCOMPARE(setrlimit(RLIMIT_DATA, &saved), 0);

    QCOMPARE(reports_.size(), std::size_t{1});
    QVERIFY2(reports_[0].Text.startsWith(
                 QString::fromUtf8("画像を読むには 575 MB のメモリが必要ですが、上限は ")),
             qPrintable(reports_[0].Text));
    QVERIFY(!convForm_->isVisible() && !convSmallForm_->isVisible());
  }

  // Only the width picks the dialog: exactly 1280 the large one, whatever the height.
  void okPicksDialogByWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("large");
    QTest::newRow("1280 x 1024") << 1280 << 1024 << true;
    QTest::newRow("1280 x 8") << 1280 << 8 << true;
    QTest::newRow("1279 x 1024") << 1279 << 1024 << false;
    QTest::newRow("1281 x 960") << 1281 << 960 << false;
    QTest::newRow("1281 x 8") << 1281 << 8 << false;
    QTest::newRow("640 x 480") << 640 << 480 << false;
  }

  void okPicksDialogByWidth() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, large);
    const QString sheet = Sheet(width, height);
    const QString folder = QString::fromUtf8("/tmp/出力先 %1").arg(width);
    PressOk(sheet, folder);
    QVERIFY(reports_.empty());

    const TConvDialog& chosen = large ? static_cast<TConvDialog&>(*convForm_) : *convSmallForm_;
    const TConvDialog& other = large ? static_cast<TConvDialog&>(*convSmallForm_) : *convForm_;
    QVERIFY(chosen.isVisible());
    QVERIFY(!other.isVisible());
    QVERIFY(SheetOf(other).Empty());
    QVERIFY(other.ExportFolder().empty());
    QVERIFY(other.SheetFile().empty());
    VerifySheet(chosen, sheet);
    QCOMPARE(chosen.ExportFolder(), folder.toStdString());
    QCOMPARE(chosen.SheetFile(), sheet.toStdString());  // the save dialog proposes its name
    QCOMPARE(Counter(chosen), QStringLiteral("0"));
    if (height > 64) VerifyPreview(chosen, sheet, 0);
    QVERIFY(mainForm_->isVisible());
    QCOMPARE(InEdit()->text(), sheet);
    QCOMPARE(OutEdit()->text(), folder);
  }

  // The folder goes over exactly as typed: no trimming, no check that it exists.
  void okFolderAsTyped_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces kept") << QStringLiteral("  /tmp/out/ ");
    QTest::newRow("missing folder") << QStringLiteral("/nofolder");
    QTest::newRow("Japanese") << QString::fromUtf8("出力先");
  }

  void okFolderAsTyped() {
    QFETCH(QString, folder);
    PressOk(Sheet(640, 480), folder);
    QVERIFY(reports_.empty());
    QCOMPARE(convSmallForm_->ExportFolder(), folder.toStdString());
  }

  // A path whose names are no UTF-8, typed as the window shows them (U+FFFD for each byte that
  // is not), names the one file shown so. Where two names of a folder are shown alike, the typed
  // text names neither and is reported as typed.
  void okWithNamesTypedAsShown() {
    const std::string sheet = ShiftJisSheet();
    PressOk(ShownPath(sheet), ShownPath(ShiftJisFolder()));
    VerifyShiftJisSheetOpened(sheet, ShiftJisFolder());

    const std::string twin = ShiftJisFolder() +
                             "/\x83"
                             "e\x83X\x84g.jpg";  // not テスト
    WriteFileBytes(twin, ReadFileBytes(sheet));
    QCOMPARE(ShownPath(twin), ShownPath(sheet));
    PressOk(ShownPath(sheet), QStringLiteral("out"));
    QCOMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Text, QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(ShownPath(sheet)));
    QCOMPARE(std::remove(twin.c_str()), 0);
  }

  // A second OK while the dialog is open: new picture and folder; frame and preview stay; the
  // dialog comes to the front.
  void secondOkWhileOpen() {
    PressOk(Sheet(1280, 1024, 1), QStringLiteral("/first"));
    QVERIFY(convForm_->isVisible());
    MouseClick(*convForm_, "ButtonStep");
    MouseClick(*convForm_, "ButtonStep");
    QCOMPARE(Counter(*convForm_), QStringLiteral("2"));
    const std::vector<std::uint8_t> preview = PixelsOf(PreviewOf(*convForm_));
    const std::vector<std::uint8_t> firstSheet = PixelsOf(SheetOf(*convForm_));

    ActivateMainForm();
    const QString second = Sheet(1280, 1024, 2);
    PressOk(second, QStringLiteral("/second"));
    QVERIFY(reports_.empty());
    QVERIFY(convForm_->isVisible());
    QCOMPARE(convForm_->ExportFolder(), std::string("/second"));
    QCOMPARE(convForm_->SheetFile(), second.toStdString());
    VerifySheet(*convForm_, second);
    QVERIFY(PixelsOf(SheetOf(*convForm_)) != firstSheet);
    // Frame, counter and preview as they were, until the dialog's next action.
    QCOMPARE(Counter(*convForm_), QStringLiteral("2"));
    QVERIFY(PixelsOf(PreviewOf(*convForm_)) == preview);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(convForm_.get()));
    QVERIFY(!convSmallForm_->isVisible());

    MouseClick(*convForm_, "ButtonTop");
    VerifyPreview(*convForm_, second, 0);
  }

  // A dialog closed and picked again starts over at frame 0 of its new sheet.
  void okAfterDialogClosedStartsAtFrameZero() {
    PressOk(Sheet(640, 480, 1), QStringLiteral("/first"));
    for (int i = 0; i < 3; ++i) MouseClick(*convSmallForm_, "ButtonStep");
    QCOMPARE(Counter(*convSmallForm_), QStringLiteral("3"));
    MouseClick(*convSmallForm_, "ButtonCancel");
    QVERIFY(!convSmallForm_->isVisible());

    const QString second = Sheet(640, 480, 2);
    PressOk(second, QStringLiteral("/second"));
    QVERIFY(convSmallForm_->isVisible());
    QCOMPARE(Counter(*convSmallForm_), QStringLiteral("0"));
    VerifyPreview(*convSmallForm_, second, 0);
  }

  // A large sheet, then a small one: both dialogs open, each with its own sheet and folder.
  void bothDialogsOpen() {
    const QString large = Sheet(1280, 1024, 3);
    const QString small = Sheet(1279, 1024, 4);
    PressOk(large, QStringLiteral("/large"));
    PressOk(small, QStringLiteral("/small"));
    QVERIFY(reports_.empty());
    QVERIFY(convForm_->isVisible());
    QVERIFY(convSmallForm_->isVisible());
    VerifySheet(*convForm_, large);
    VerifySheet(*convSmallForm_, small);
    QCOMPARE(convForm_->ExportFolder(), std::string("/large"));
    QCOMPARE(convSmallForm_->ExportFolder(), std::string("/small"));
  }

  // The dialog keeps the folder of the last OK; editing the field alone changes nothing.
  void editingOutEditAfterOk() {
    PressOk(Sheet(640, 480), QStringLiteral("/before"));
    ActivateMainForm();
    OutEdit()->setFocus();
    OutEdit()->selectAll();
    QTest::keyClicks(OutEdit(), QStringLiteral("/edited"));
    QCOMPARE(OutEdit()->text(), QStringLiteral("/edited"));
    QCOMPARE(convSmallForm_->ExportFolder(), std::string("/before"));
    QTest::mouseClick(Button("OkButton"), Qt::LeftButton);
    QCOMPARE(convSmallForm_->ExportFolder(), std::string("/edited"));
  }
};

QTEST_MAIN(MainOkTest)
#include "MainOkTest.moc"
