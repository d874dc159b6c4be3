// The main window on the desktop: a sheet given on the command line, and files and folders
// dropped on it.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "MainWindowFixture.h"
#include "app/SheetArgument.h"

namespace {

// Drags data over widget and drops it there, as the window system delivers a drop (to the
// widget, or the nearest parent that takes drops); whether the drop was taken.
bool Drop(QWidget* widget, const QMimeData& data) {
  const QPoint at = widget->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  return drop.isAccepted();
}

}  // namespace

class MainDesktopTest : public TMainWindowFixture {
  Q_OBJECT

 private slots:
  // `kinoquad SHEET`: the sheet's path and folder in the fields, and OK pressed once the event
  // loop runs, as the button presses it.
  void sheetArgumentPressesOk() {
    const QString sheet = Sheet(640, 480);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sheetDir_));
    OpenSheetAtStart(*mainForm_, QFileInfo(sheet).fileName());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(InEdit()->text(), sheet);
    QCOMPARE(OutEdit()->text(), sheetDir_);
    QVERIFY(!convSmallForm_->isVisible());
    QTRY_VERIFY(convSmallForm_->isVisible());
    QVERIFY(reports_.empty());
    VerifySheet(*convSmallForm_, sheet);
    QCOMPARE(convSmallForm_->ExportFolder(), sheetDir_.toStdString());
    QVERIFY(!convForm_->isVisible());
  }

  void sheetArgumentFailureIsOksReport() {
    const QString missing = sheetDir_ + QStringLiteral("/nothing here.jpg");
    OpenSheetAtStart(*mainForm_, missing);
    QTRY_COMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Text, QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(missing));
    QVERIFY(!convSmallForm_->isVisible() && !convForm_->isVisible());
    QVERIFY(mainForm_->isVisible());
  }

  // What a drop on one of the window's places does to the two fields.
  void drops_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QString jpeg = Sheet(64, 48);
    const QString upper = TextFile(QStringLiteral("UPPER.JPG"), "x");
    const QString png = TextFile(QStringLiteral("picture.png"), "x");
    const QString before = QStringLiteral("before");
    const auto file = [](const QString& path) { return QList<QUrl>{QUrl::fromLocalFile(path)}; };
    QTest::newRow("JPEG on the window") << "form" << file(jpeg) << true << jpeg << before;
    QTest::newRow("JPEG on a label") << "Label2" << file(jpeg) << true << jpeg << before;
    QTest::newRow("JPEG on a button") << "OkButton" << file(jpeg) << true << jpeg << before;
    QTest::newRow("JPEG on InEdit") << "InEdit" << file(jpeg) << true << jpeg << before;
    QTest::newRow("JPEG on OutEdit") << "OutEdit" << file(jpeg) << true << jpeg << before;
    QTest::newRow(".JPG") << "form" << file(upper) << true << upper << before;
    QTest::newRow("folder on OutEdit")
        << "OutEdit" << file(sheetDir_) << true << before << sheetDir_;
    QTest::newRow("folder on InEdit") << "InEdit" << file(sheetDir_) << false << before << before;
    QTest::newRow("folder on the window") << "form" << file(sheetDir_) << false << before << before;
    QTest::newRow("PNG") << "form" << file(png) << false << before << before;
    QTest::newRow("missing JPEG") << "form" << file(sheetDir_ + QStringLiteral("/gone.jpg"))
                                  << false << before << before;
    QTest::newRow("two JPEGs") << "form" << (file(jpeg) + file(upper)) << false << before << before;
    QTest::newRow("remote JPEG") << "form" << QList<QUrl>{QUrl("http://example.invalid/a.jpg")}
                                 << false << before << before;
  }

  void drops() {
    QFETCH(QString, target);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    QFETCH(QString, in);
    QFETCH(QString, out);
    InEdit()->setText(QStringLiteral("before"));
    OutEdit()->setText(QStringLiteral("before"));
    QWidget* widget = target == u"form" ? mainForm_.get() : Control<QWidget>(*mainForm_, target);
    QMimeData data;
    data.setUrls(urls);
    QCOMPARE(Drop(widget, data), accepted);
    QCOMPARE(InEdit()->text(), in);
    QCOMPARE(OutEdit()->text(), out);
    QVERIFY(reports_.empty());
    QVERIFY(!convSmallForm_->isVisible() && !convForm_->isVisible());  // nothing pressed
  }

  // Text dropped on an edit goes in as before.
  void textDropOnEdit() {
    OutEdit()->clear();
    QMimeData data;
    data.setText(QStringLiteral("/typed/folder"));
    QVERIFY(Drop(OutEdit(), data));
    QCOMPARE(OutEdit()->text(), QStringLiteral("/typed/folder"));
  }
};

QTEST_MAIN(MainDesktopTest)
#include "MainDesktopTest.moc"
