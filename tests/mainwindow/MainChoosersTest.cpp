// The open-file dialog and the folder chooser that the main window's two buttons run, and what
// they put into the fields.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QTreeView>
#include <QWindow>
#include <optional>

#include "MainWindowFixture.h"
#include "ui/FolderChooser.h"
#include "ui/PathField.h"

class MainChoosersTest : public TMainWindowFixture {
  Q_OBJECT

  // Runs the open-file dialog in the sheets' folder and types typed into its name field, then
  // Enter.
  void TypeInOpenDialog(const QString& typed) {
    bool edited = false;
    TWhenModalOpens<QFileDialog> modal([&](QFileDialog* dialog) {
      dialog->setDirectory(sheetDir_);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name) {
        edited = true;
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
      }
      if (dialog->isVisible()) dialog->reject();
    });
    Button("InFolderButton")->click();
    QVERIFY(modal.Seen() && edited);
  }

 private slots:
  // ---- the open-file dialog ----

  void openDialogSettings() {
    std::optional<QStringList> filters;
    QString suffix;
    QFileDialog::FileMode mode{};
    QFileDialog::AcceptMode acceptMode{};
    bool native = true;
    TWhenModalOpens<QFileDialog> modal([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      suffix = dialog->defaultSuffix();
      mode = dialog->fileMode();
      acceptMode = dialog->acceptMode();
      native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
      dialog->reject();
    });
    Button("InFolderButton")->click();
    QVERIFY(modal.Seen());
    QCOMPARE(*filters, QStringList{QString::fromUtf8("ｲﾒｰｼﾞﾌｧｲﾙ(*.jpg)")});
    QCOMPARE(suffix, QStringLiteral("jpg"));
    QCOMPARE(mode, QFileDialog::AnyFile);
    QCOMPARE(acceptMode, QFileDialog::AcceptOpen);
    QVERIFY(!native);
  }

  // A name typed into the dialog, and what InEdit gets: the full path, "jpg" added to a name
  // without a suffix, a missing file accepted.
  void openDialogTypedName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");  // relative to the dialog's folder
    QTest::newRow("existing file") << "sheet_640x480_0.jpg"
                                   << "sheet_640x480_0.jpg";
    QTest::newRow("missing file, no suffix") << "nofile"
                                             << "nofile.jpg";
    QTest::newRow("missing file with suffix") << "missing.jpg"
                                              << "missing.jpg";
    QTest::newRow("other suffix kept") << "picture.jpeg"
                                       << "picture.jpeg";
  }

  void openDialogTypedName() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Sheet(640, 480);
    TypeInOpenDialog(typed);
    QCOMPARE(InEdit()->text(), sheetDir_ + u'/' + expected);
  }

  // Qt lists no file whose name is no UTF-8, but such a name typed as it is shown (U+FFFD for
  // each byte that is not UTF-8) names the file, and it opens.
  void openDialogPicksAShiftJisName() {
    const std::string sheet = ShiftJisSheet(sheetDir_.toStdString());
    TypeInOpenDialog(QStringLiteral("\uFFFDe\uFFFDX\uFFFDg.jpg"));
    OutEdit()->setText(sheetDir_);
    QTest::mouseClick(Button("OkButton"), Qt::LeftButton);
    VerifyShiftJisSheetOpened(sheet, sheetDir_.toStdString());
  }

  void openDialogCancelChangesNothing() {
    InEdit()->setText(QStringLiteral("as typed"));
    TWhenModalOpens<QFileDialog> modal([&](QFileDialog* dialog) {
      dialog->setDirectory(sheetDir_);
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("other.jpg");
      QTest::keyClick(dialog, Qt::Key_Escape);
      if (dialog->isVisible()) dialog->reject();
    });
    Button("InFolderButton")->click();
    QVERIFY(modal.Seen());
    QCOMPARE(InEdit()->text(), QStringLiteral("as typed"));
  }

  // ---- the folder chooser ----

  // The chooser as it opens. It belongs to a hidden window that stands for the application's
  // own and is the one window it blocks: the main window is left as it is (its OK answers while
  // the chooser is open, here with the report of an empty name), and is active again once the
  // chooser has closed.
  void folderChooserOpens() {
    QString caption, selected, title;
    bool okEnabled = false, rootExpanded = false, ownerHidden = false;
    const QWidget* owner = nullptr;
    std::size_t reportsWhileOpen = 0;
    Qt::WindowModality modality{};
    QPoint position;
    QStringList listed;  // what the tree shows inside the folder below
    // A folder holding a subfolder and a file: only the subfolder may be listed.
    const QString folder = QPath(tempDir_, QStringLiteral("listing"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QFile file(folder + QStringLiteral("/a file.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    TWhenModalOpens<TFolderChooser> modal([&](TFolderChooser* chooser) {
      caption = chooser->CaptionLabel->text();
      selected = chooser->SelectedFolder();
      okEnabled = chooser->OkButton->isEnabled();
      rootExpanded = chooser->Tree->isExpanded(chooser->Model->index(QStringLiteral("/")));
      modality = chooser->windowModality();
      owner = chooser->parentWidget();
      ownerHidden = owner && owner->isWindow() && !owner->isVisible();
      // Through the main window's platform window, as a user's click comes, so that a window
      // the chooser blocks does not get it.
      QWindow* window = mainForm_->windowHandle();
      const QPoint ok = Button("OkButton")->rect().center();
      QTest::mouseClick(window, Qt::LeftButton, {},
                        window->mapFromGlobal(Button("OkButton")->mapToGlobal(ok)));
      reportsWhileOpen = reports_.size();
      position = chooser->pos();
      title = chooser->windowTitle();
      const QModelIndex parent = chooser->Model->index(folder);
      chooser->Model->fetchMore(parent);
      QDeadlineTimer deadline(5000);
      while (chooser->Model->rowCount(parent) == 0 && !deadline.hasExpired()) QTest::qWait(20);
      QTest::qWait(100);  // whatever else the folder holds arrives by now
      for (int row = 0; row < chooser->Model->rowCount(parent); ++row) {
        listed << chooser->Model->fileName(chooser->Model->index(row, 0, parent));
      }
      chooser->reject();
    });
    Button("OutFolderButton1")->click();
    QVERIFY(modal.Seen());
    QCOMPARE(caption, QString::fromUtf8("出力先を指定してください"));
    QCOMPARE(selected, QStringLiteral("/"));
    QVERIFY(okEnabled);
    QVERIFY(rootExpanded);
    QCOMPARE(modality, Qt::WindowModal);
    QVERIFY(owner != mainForm_.get());
    QVERIFY(ownerHidden);
    QCOMPARE(reportsWhileOpen, std::size_t{1});
    QCOMPARE(reports_.at(0).Text, QString::fromUtf8("ﾌｧｲﾙ  は開けません."));
    QTRY_COMPARE(QApplication::activeWindow(), mainForm_.get());
    QCOMPARE(position, mainForm_->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(title, QString::fromUtf8("フォルダーの参照"));
    QCOMPARE(listed, QStringList{QStringLiteral("sub")});
  }

  void folderChooserConfirm() {
    const QString folder = QPath(tempDir_, QString::fromUtf8("出力"));
    QVERIFY(QDir().mkpath(folder));
    TWhenModalOpens<TFolderChooser> modal([&](TFolderChooser* chooser) {
      chooser->Tree->setCurrentIndex(chooser->Model->index(folder));
      if (chooser->OkButton->isEnabled()) {
        QTest::mouseClick(chooser->OkButton, Qt::LeftButton);
      } else {
        chooser->reject();
      }
    });
    Button("OutFolderButton1")->click();
    QVERIFY(modal.Seen());
    QCOMPARE(OutEdit()->text(), folder);
  }

  void folderChooserCancelAndNoSelection() {
    OutEdit()->setText(QStringLiteral("as typed"));
    bool okWithoutSelection = true;
    TWhenModalOpens<TFolderChooser> modal([&](TFolderChooser* chooser) {
      chooser->Tree->setCurrentIndex(chooser->Model->index(sheetDir_));
      chooser->Tree->setCurrentIndex(QModelIndex());
      okWithoutSelection = chooser->OkButton->isEnabled();
      chooser->Tree->setCurrentIndex(chooser->Model->index(sheetDir_));
      QTest::keyClick(chooser, Qt::Key_Escape);
      if (chooser->isVisible()) chooser->reject();
    });
    Button("OutFolderButton1")->click();
    QVERIFY(modal.Seen());
    QVERIFY(!okWithoutSelection);
    QCOMPARE(OutEdit()->text(), QStringLiteral("as typed"));
  }
};

QTEST_MAIN(MainChoosersTest)
#include "MainChoosersTest.moc"
