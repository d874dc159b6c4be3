// The main window on the desktop: a sheet given on the command line, and files and folders
// dropped on it.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWindow>
#include <memory>

#include "MainWindowFixture.h"
#include "app/SheetArgument.h"
#include "ui/PathField.h"

Q_DECLARE_METATYPE(std::shared_ptr<QMimeData>)

namespace {

// What a file manager puts in a drag of files: their URIs, each byte of a name that is not a
// letter, digit or one of "/-._~" percent-encoded, in text/uri-list (CRLF after each) and, as
// text, one to a line.
std::unique_ptr<QMimeData> FileManagerDrag(const std::vector<std::string>& paths) {
  QByteArray list, text;
  for (const std::string& path : paths) {
    const QByteArray uri = "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
    list += uri + "\r\n";
    text += uri + "\n";
  }
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/uri-list"), list);
  data->setData(QStringLiteral("text/plain"), text);
  return data;
}

std::unique_ptr<QMimeData> TextDrag(const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  return data;
}

// Drags data from outside onto the window, over the middle of widget (for the window itself,
// a corner that no control covers), and drops it there if
// the drag is taken, as Qt's platform layer delivers a drag to a window: enter, move (taken in
// advance when the enter was), then drop or leave. The action the drop was taken with, or
// Qt::IgnoreAction where the drag was refused.
Qt::DropAction DragAndDrop(QWidget& window, QWidget& widget, const QMimeData& data) {
  QWindow* handle = window.windowHandle();
  const QPoint at = &widget == &window ? QPoint(4, window.height() - 4)
                                       : widget.mapTo(&window, widget.rect().center());
  // What file managers offer; only a copy (or a link) leaves the file where it is.
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &enter);
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
    move.setDropAction(enter.dropAction());
    move.accept();
  }
  QApplication::sendEvent(handle, &move);
  if (!move.isAccepted() || move.dropAction() == Qt::IgnoreAction) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(handle, &leave);
    return Qt::IgnoreAction;
  }
  QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

}  // namespace

class MainDesktopTest : public TMainWindowFixture {
  Q_OBJECT

  QWidget& Place(const QString& name) {
    return name == u"form" ? *mainForm_ : *Control<QWidget>(*mainForm_, name);
  }

 private slots:
  // `kinoquad SHEET`: the sheet's path and folder in the fields, and OK pressed once the event
  // loop runs, as the button presses it.
  void sheetArgumentPressesOk() {
    const QString sheet = Sheet(640, 480);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sheetDir_ + QStringLiteral("/..")));
    OpenSheetAtStart(*mainForm_,
                     QStringLiteral("./%1/../%1//%2")
                         .arg(QFileInfo(sheetDir_).fileName(), QFileInfo(sheet).fileName())
                         .toStdString());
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
    OpenSheetAtStart(*mainForm_, missing.toStdString());
    QTRY_COMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Text, QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(missing));
    QVERIFY(!convSmallForm_->isVisible() && !convForm_->isVisible());
    QVERIFY(mainForm_->isVisible());
  }

  // A sheet whose name is no UTF-8 opens with its bytes as they are; the fields show each byte
  // that is not UTF-8 as U+FFFD.
  void sheetArgumentOfShiftJisName() {
    OpenSheetAtStart(*mainForm_, ShiftJisSheet());
    QVERIFY(InEdit()->text().endsWith(u"/\uFFFDe\uFFFDX\uFFFDg.jpg"));
    QTRY_VERIFY(convSmallForm_->isVisible());
    VerifyShiftJisSheetOpened(ShiftJisSheet(), ShiftJisFolder());
  }

  // What a drag of files over each place of the window does: refused before the drop, or taken
  // as a copy, and what the drop puts into the two fields.
  void drops_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<std::shared_ptr<QMimeData>>("data");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QString jpeg = Sheet(64, 48);
    const QString upper = TextFile(QStringLiteral("UPPER.JPG"), "x");
    const QString jpegName = TextFile(QStringLiteral("long.Jpeg"), "x");
    const QString jpe = TextFile(QStringLiteral("short.jpe"), "x");
    const QString png = TextFile(QStringLiteral("c.png"), "x");
    const QString folder = sheetDir_ + QStringLiteral("/dir.d");
    const QString jpegFolder = sheetDir_ + QStringLiteral("/folder.jpg");
    QDir().mkpath(folder);
    QDir().mkpath(jpegFolder);
    const QString before = QStringLiteral("before");
    const auto files = [](std::initializer_list<QString> paths) {
      std::vector<std::string> bytes;
      for (const QString& path : paths) bytes.push_back(path.toStdString());
      return std::shared_ptr<QMimeData>(FileManagerDrag(bytes));
    };
    const auto text = [](const QString& t) { return std::shared_ptr<QMimeData>(TextDrag(t)); };
    QTest::newRow("JPEG on the window") << "form" << files({jpeg}) << true << jpeg << before;
    QTest::newRow("JPEG on a label") << "Label2" << files({jpeg}) << true << jpeg << before;
    QTest::newRow("JPEG on a button") << "OkButton" << files({jpeg}) << true << jpeg << before;
    QTest::newRow("JPEG on InEdit") << "InEdit" << files({jpeg}) << true << jpeg << before;
    QTest::newRow("JPEG on OutEdit") << "OutEdit" << files({jpeg}) << true << jpeg << before;
    QTest::newRow(".JPG") << "InEdit" << files({upper}) << true << upper << before;
    QTest::newRow(".Jpeg") << "form" << files({jpegName}) << true << jpegName << before;
    QTest::newRow("folder on OutEdit") << "OutEdit" << files({folder}) << true << before << folder;
    QTest::newRow("folder named .jpg on OutEdit")
        << "OutEdit" << files({jpegFolder}) << true << before << jpegFolder;
    QTest::newRow("folder on InEdit") << "InEdit" << files({folder}) << false << before << before;
    QTest::newRow("folder named .jpg on InEdit")
        << "InEdit" << files({jpegFolder}) << false << before << before;
    QTest::newRow("folder on the window") << "form" << files({folder}) << false << before << before;
    QTest::newRow("folder on a button")
        << "OutFolderButton1" << files({folder}) << false << before << before;
    QTest::newRow("PNG on InEdit") << "InEdit" << files({png}) << false << before << before;
    QTest::newRow("PNG on OutEdit") << "OutEdit" << files({png}) << false << before << before;
    QTest::newRow(".jpe") << "InEdit" << files({jpe}) << false << before << before;
    QTest::newRow("missing JPEG") << "InEdit" << files({sheetDir_ + QStringLiteral("/gone.jpg")})
                                  << false << before << before;
    QTest::newRow("two JPEGs on InEdit")
        << "InEdit" << files({jpeg, upper}) << false << before << before;
    QTest::newRow("two JPEGs on the window")
        << "form" << files({jpeg, upper}) << false << before << before;
    QTest::newRow("two folders on OutEdit")
        << "OutEdit" << files({folder, jpegFolder}) << false << before << before;
    auto remote = std::make_shared<QMimeData>();
    remote->setData(QStringLiteral("text/uri-list"), "http://example.invalid/a.jpg\r\n");
    remote->setText(QStringLiteral("http://example.invalid/a.jpg"));
    QTest::newRow("remote JPEG on InEdit") << "InEdit" << remote << false << before << before;
    QTest::newRow("remote JPEG on the window") << "form" << remote << false << before << before;
    QTest::newRow("text on OutEdit") << "OutEdit" << text(QStringLiteral("/typed/folder")) << true
                                     << before << QStringLiteral("before/typed/folder");
    QTest::newRow("two lines of text on InEdit")
        << "InEdit" << text(QStringLiteral("a\nb")) << false << before << before;
    QTest::newRow("text on the window") << "form" << text(jpeg) << false << before << before;
  }

  void drops() {
    QFETCH(QString, place);
    QFETCH(std::shared_ptr<QMimeData>, data);
    QFETCH(bool, taken);
    QFETCH(QString, in);
    QFETCH(QString, out);
    InEdit()->setText(QStringLiteral("before"));
    OutEdit()->setText(QStringLiteral("before"));
    const Qt::DropAction action = DragAndDrop(*mainForm_, Place(place), *data);
    QCOMPARE(action, taken ? Qt::CopyAction : Qt::IgnoreAction);
    QCOMPARE(InEdit()->text(), in);
    QCOMPARE(OutEdit()->text(), out);
    QVERIFY(reports_.empty());
    QVERIFY(!convSmallForm_->isVisible() && !convForm_->isVisible());  // nothing pressed
  }

  // A dropped sheet and folder whose names are no UTF-8 reach the dialog as bytes.
  void dropsOfShiftJisNames() {
    const std::string sheet = ShiftJisSheet();
    QCOMPARE(DragAndDrop(*mainForm_, *InEdit(), *FileManagerDrag({sheet})), Qt::CopyAction);
    QCOMPARE(DragAndDrop(*mainForm_, *OutEdit(), *FileManagerDrag({ShiftJisFolder()})),
             Qt::CopyAction);
    QCOMPARE(InEdit()->text(), ShownPath(sheet));
    QCOMPARE(OutEdit()->text(), ShownPath(ShiftJisFolder()));
    QTest::mouseClick(Button("OkButton"), Qt::LeftButton);
    VerifyShiftJisSheetOpened(sheet, ShiftJisFolder());
  }

  // Once a field is edited, its path is its text: the dropped bytes are forgotten.
  void anEditedFieldForgetsTheDroppedBytes() {
    QCOMPARE(DragAndDrop(*mainForm_, *OutEdit(), *FileManagerDrag({ShiftJisFolder()})),
             Qt::CopyAction);
    QCOMPARE(DragAndDrop(*mainForm_, *InEdit(), *FileManagerDrag({ShiftJisSheet()})),
             Qt::CopyAction);
    const QString other = Sheet(320, 240);
    InEdit()->setText(other);
    QTest::mouseClick(Button("OkButton"), Qt::LeftButton);
    QVERIFY(reports_.empty());
    QCOMPARE(convSmallForm_->SheetFile(), other.toStdString());
    QCOMPARE(convSmallForm_->ExportFolder(), ShiftJisFolder());
  }
};

QTEST_MAIN(MainDesktopTest)
#include "MainDesktopTest.moc"
