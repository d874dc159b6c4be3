// The main window: its form, its keys, the file dialog and folder chooser it runs, and OK,
// which hands a decoded sheet to the conversion dialog that serves its width.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
// clang-format off
#include <sys/resource.h>

#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "Djpeg.h"
#include "MainSrc.h"
#include "QtTestFolder.h"
#include "TestSheets.h"
#include "app/SheetArgument.h"
#include "ui/Drops.h"
#include "ui/FolderChooser.h"
#include "ui/Guard.h"
#include "ui/WindowCentring.h"

namespace {

// Runs check on the modal dialog of type T once it is open (the handler under test is then
// inside its exec()); check must close the dialog. Seen() tells whether it ran. The watch
// ends with the object, so a check never outlives the test that made it.
template <class T>
class TWhenModalOpens {
 public:
  explicit TWhenModalOpens(std::function<void(T*)> check) : check_(std::move(check)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        poll_.stop();
        seen_ = true;
        check_(dialog);
      }
    });
    poll_.start(10);
  }
  bool Seen() const { return seen_; }

 private:
  std::function<void(T*)> check_;
  QTimer poll_;
  bool seen_ = false;
};

// The text a label shows, and which of its characters are underlined.
struct TShownText {
  QString Text;
  QString Underlined;
};

TShownText ShownText(const QLabel* label) {
  QTextDocument document;
  if (label->textFormat() == Qt::RichText) {
    document.setHtml(label->text());
  } else {
    document.setPlainText(label->text());
  }
  TShownText shown{document.toPlainText(), {}};
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().fontUnderline()) shown.Underlined += it.fragment().text();
    }
  }
  return shown;
}

// Runs the application's event loop as the program does; true when the program quit it within
// the time, false when it was still running then. (Leaving by exit() rather than quit(), which
// would close every window on its way out.)
bool RunsUntilQuit(int milliseconds) {
  constexpr int StillRunning = -1;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(StillRunning); });
  limit.start(milliseconds);
  return QApplication::exec() != StillRunning;
}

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

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  TTestFolder tempDir_;
  QString sheetDir_;  // a folder with a Japanese name, so paths are more than ASCII
  std::unique_ptr<TMainForm> mainForm_;
  std::unique_ptr<TConvSmallForm> convSmallForm_;
  std::unique_ptr<TConvForm> convForm_;
  std::vector<TErrorReport> reports_;

  // A sheet file of the given size; the same arguments give the same file.
  QString Sheet(int width, int height, int seed = 0) {
    const QString path =
        sheetDir_ + QStringLiteral("/sheet_%1x%2_%3.jpg").arg(width).arg(height).arg(seed);
    if (!QFile::exists(path)) {
      WriteFileBytes(
          path.toStdString(),
          MakeSheetJpeg(
              {.Name = "sheet", .Width = width, .Height = height, .Quality = 90, .Seed = seed}));
    }
    return path;
  }

  QString TextFile(const QString& name, const std::string& text) {
    const QString path = sheetDir_ + u'/' + name;
    WriteFileBytes(path.toStdString(), TBytes(text.begin(), text.end()));
    return path;
  }

  // Types the two fields and presses OK, as a user does.
  void PressOk(const QString& inFile, const QString& outFolder) {
    mainForm_->InEdit->setText(inFile);
    mainForm_->OutEdit->setText(outFolder);
    QTest::mouseClick(mainForm_->OkButton, Qt::LeftButton);
  }

  static void VerifySheet(const TConvDialog* dialog, const QString& sheetFile) {
    const TPicture expected = DecodeWithDjpeg(sheetFile.toStdString());
    const TBitmap& picture = dialog->InImage->Picture();
    QCOMPARE(picture.Width(), expected.Width);
    QCOMPARE(picture.Height(), expected.Height);
    for (int y = 0; y < expected.Height; ++y) {
      for (int x = 0; x < expected.Width; ++x) {
        if (picture.PixelRGB(x, y) != expected.At(x, y)) {
          QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs from djpeg's").arg(x).arg(y)));
        }
      }
    }
  }

  static std::vector<std::uint8_t> PixelsOf(const TBitmap& picture) {
    const std::uint8_t* bits = picture.Bits();
    return {bits, bits + picture.Stride() * static_cast<std::size_t>(picture.Height())};
  }

  // The dialog's preview against frame index of djpeg's decode of the sheet; preview pixels
  // whose place lies outside the sheet are not looked at.
  static void VerifyPreview(const TConvDialog* dialog, const QString& sheetFile, int index) {
    const TPicture sheet = DecodeWithDjpeg(sheetFile.toStdString());
    const TSheetLayout& layout = dialog->Layout;
    const TBitmap& preview = dialog->OutImage->Picture();
    QCOMPARE(preview.Width(), layout.FrameWidth);
    QCOMPARE(preview.Height(), layout.FrameHeight);
    const auto [left, top] = FrameOrigin(index, layout);
    int compared = 0;
    for (int y = 0; y < layout.FrameHeight && top + y < sheet.Height; ++y) {
      for (int x = 0; x < layout.FrameWidth && left + x < sheet.Width; ++x) {
        if (preview.PixelRGB(x, y) != sheet.At(left + x, top + y)) {
          QFAIL(qPrintable(QStringLiteral("preview pixel %1,%2 differs").arg(x).arg(y)));
        }
        ++compared;
      }
    }
    QVERIFY(compared > 0);
  }

  void ActivateMainForm() {
    QApplication::setActiveWindow(mainForm_.get());
    QVERIFY(QTest::qWaitForWindowActive(mainForm_.get()));
  }

  // What the dialogs hold, to show that a failed OK changed none of it.
  struct TDialogState {
    bool Visible;
    int Width, Height;
    std::vector<std::uint8_t> Sheet;
    std::string OutputFolder;
    int FrameIndex;
    std::vector<std::uint8_t> Preview;
    bool operator==(const TDialogState&) const = default;
  };
  static TDialogState StateOf(const TConvDialog* dialog) {
    const TBitmap& picture = dialog->InImage->Picture();
    return {dialog->isVisible(),
            picture.Width(),
            picture.Height(),
            PixelsOf(picture),
            dialog->OutputFolder,
            dialog->FrameIndex,
            PixelsOf(dialog->OutImage->Picture())};
  }

 private slots:
  void initTestCase() {
    sheetDir_ = QPath(tempDir_, QString::fromUtf8("シート"));
    QVERIFY(QDir().mkpath(sheetDir_));
    SetReportSink([this](const TErrorReport& report) { reports_.push_back(report); });
  }

  void cleanupTestCase() { SetReportSink({}); }

  // The windows as the program makes them, in its order.
  void init() {
    reports_.clear();
    mainForm_ = std::make_unique<TMainForm>();
    MainForm = mainForm_.get();
    convSmallForm_ = std::make_unique<TConvSmallForm>();
    ConvSmallForm = convSmallForm_.get();
    convForm_ = std::make_unique<TConvForm>();
    ConvForm = convForm_.get();
    mainForm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainForm_.get()));
  }

  void cleanup() {
    ConvForm = nullptr;
    ConvSmallForm = nullptr;
    MainForm = nullptr;
    convForm_.reset();
    convSmallForm_.reset();
    mainForm_.reset();
    // The last window going away asks the application to quit; that request must not end the
    // event loop of the next test.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  }

  // ---- the form ----

  void form() {
    TMainForm& form = *mainForm_;
    QCOMPARE(form.windowTitle(), QStringLiteral("Kinoquad"));
    QCOMPARE(form.size(), QSize(295, 146));
    QCOMPARE(form.minimumSize(), QSize(295, 146));
    QCOMPARE(form.maximumSize(), QSize(295, 146));
    const Qt::WindowFlags flags = form.windowFlags();
    // A window of its own, which the window manager does not keep above the dialogs.
    QCOMPARE(form.windowType(), Qt::Window);
    QVERIFY(!form.parentWidget());
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    const QFontInfo font(form.font());
    QCOMPARE(font.family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(font.pixelSize(), 12);

    // Centred on its screen.
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2((form.frameGeometry().center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window at %1,%2")
                            .arg(form.frameGeometry().x())
                            .arg(form.frameGeometry().y())));
  }

  void controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // as drawn, access key marks removed
    QTest::addColumn<QString>("accessKey");
    auto row = [](const char* name, const char* kind, QRect geometry, const char* text,
                  const char* shown, const char* key) {
      QTest::newRow(name) << kind << geometry << QString::fromUtf8(text) << QString::fromUtf8(shown)
                          << key;
    };
    row("Label1", "QLabel", {8, 8, 168, 12}, "入力ファイルを指定してください(&I)",
        "入力ファイルを指定してください(I)", "I");
    row("InEdit", "QLineEdit", {24, 24, 177, 20}, "", "", "");
    row("InFolderButton", "QPushButton", {208, 22, 75, 25}, "参照(&F)", "参照(F)", "F");
    row("Label2", "QLabel", {8, 56, 144, 12}, "出力先を指定してください(&O)",
        "出力先を指定してください(O)", "O");
    row("OutEdit", "QLineEdit", {24, 72, 177, 20}, "", "", "");
    row("OutFolderButton1", "QPushButton", {208, 70, 75, 25}, "参照(&G)", "参照(G)", "G");
    row("OkButton", "QPushButton", {120, 112, 75, 25}, "OK", "OK", "");
    row("CancelButton", "QPushButton", {208, 112, 75, 25}, "ｷｬﾝｾﾙ", "ｷｬﾝｾﾙ", "");
  }

  void controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, accessKey);
    auto* control = mainForm_->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), mainForm_.get());
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);

    if (auto* label = qobject_cast<QLabel*>(control)) {
      // Labels stand where the form puts them and grow only as far as their whole text needs
      // in the font drawn here.
      QCOMPARE(label->pos(), geometry.topLeft());
      QVERIFY(label->width() >= geometry.width() && label->height() >= geometry.height());
      QVERIFY(label->width() <= geometry.width() + 8 && label->height() <= geometry.height() + 4);
      QVERIFY(label->sizeHint().width() <= label->width());
      QVERIFY(label->sizeHint().height() <= label->height());
      const TShownText drawn = ShownText(label);
      QCOMPARE(drawn.Text, shown);
      QCOMPARE(drawn.Underlined, accessKey);
      QVERIFY(!label->buddy());
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else {
      QCOMPARE(control->geometry(), geometry);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(button->text(), text);
      QCOMPARE(button->isDefault(), control == mainForm_->OkButton);
    }
  }

  void tabOrder() {
    const std::vector<QWidget*> expected{mainForm_->InEdit,   mainForm_->InFolderButton,
                                         mainForm_->OutEdit,  mainForm_->OutFolderButton1,
                                         mainForm_->OkButton, mainForm_->CancelButton};
    std::vector<QWidget*> order;
    QWidget* w = mainForm_->InEdit;
    do {
      if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != mainForm_->InEdit);
    QCOMPARE(order, expected);

    ActivateMainForm();
    QCOMPARE(QApplication::focusWidget(), mainForm_->InEdit);  // the first in tab order
    for (std::size_t i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected[i]);
    }
  }

  // ---- keys ----

  // Alt+F and Alt+G press their buttons, which open the file dialog and the folder chooser.
  void buttonAccessKeys() {
    ActivateMainForm();
    TWhenModalOpens<QFileDialog> fileDialog([](QFileDialog* dialog) { dialog->reject(); });
    // A button pressed by its key clicks a moment later, as when it is clicked.
    QTest::keyClick(mainForm_.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(fileDialog.Seen());

    ActivateMainForm();
    TWhenModalOpens<TFolderChooser> chooser([](TFolderChooser* dialog) { dialog->reject(); });
    QTest::keyClick(mainForm_.get(), Qt::Key_G, Qt::AltModifier);
    QTRY_VERIFY(chooser.Seen());
  }

  // The labels' keys are shown but bound to nothing: focus stays, nothing opens.
  void labelAccessKeysDoNothing() {
    ActivateMainForm();
    mainForm_->OkButton->setFocus();
    // Were a key bound to a button, the dialog it opens would show here.
    TWhenModalOpens<QDialog> anyDialog([](QDialog* dialog) { dialog->reject(); });
    for (Qt::Key key : {Qt::Key_I, Qt::Key_O}) {
      QTest::keyClick(mainForm_.get(), key, Qt::AltModifier);
      QTest::qWait(200);
      QVERIFY(!anyDialog.Seen());
      QCOMPARE(QApplication::focusWidget(), mainForm_->OkButton);
      QVERIFY(!QApplication::activeModalWidget());
      QVERIFY(mainForm_->isVisible());
    }
    QVERIFY(mainForm_->InEdit->text().isEmpty());
    QVERIFY(reports_.empty());
  }

  // Enter in a field presses OK, the default button.
  void enterPressesOk() {
    ActivateMainForm();
    mainForm_->InEdit->setFocus();
    QTest::keyClick(mainForm_->InEdit, Qt::Key_Return);
    QCOMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Text, QString::fromUtf8("ﾌｧｲﾙ  は開けません."));

    const QString sheet = Sheet(640, 480);
    mainForm_->InEdit->setText(sheet);
    mainForm_->OutEdit->setFocus();
    QTest::keyClick(mainForm_->OutEdit, Qt::Key_Enter);
    QVERIFY(convSmallForm_->isVisible());
  }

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
    mainForm_->InFolderButton->click();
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
    mainForm_->InFolderButton->click();
    QVERIFY(modal.Seen() && edited);
    QCOMPARE(mainForm_->InEdit->text(), sheetDir_ + u'/' + expected);
  }

  void openDialogCancelChangesNothing() {
    mainForm_->InEdit->setText(QStringLiteral("as typed"));
    TWhenModalOpens<QFileDialog> modal([&](QFileDialog* dialog) {
      dialog->setDirectory(sheetDir_);
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("other.jpg");
      QTest::keyClick(dialog, Qt::Key_Escape);
      if (dialog->isVisible()) dialog->reject();
    });
    mainForm_->InFolderButton->click();
    QVERIFY(modal.Seen());
    QCOMPARE(mainForm_->InEdit->text(), QStringLiteral("as typed"));
  }

  // ---- the folder chooser ----

  void folderChooserOpens() {
    QString caption, selected, title;
    bool okEnabled = false, rootExpanded = false;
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
    mainForm_->OutFolderButton1->click();
    QVERIFY(modal.Seen());
    QCOMPARE(caption, QString::fromUtf8("出力先を指定してください"));
    QCOMPARE(selected, QStringLiteral("/"));
    QVERIFY(okEnabled);
    QVERIFY(rootExpanded);
    QCOMPARE(modality, Qt::ApplicationModal);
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
    mainForm_->OutFolderButton1->click();
    QVERIFY(modal.Seen());
    QCOMPARE(mainForm_->OutEdit->text(), folder);
  }

  void folderChooserCancelAndNoSelection() {
    mainForm_->OutEdit->setText(QStringLiteral("as typed"));
    bool okWithoutSelection = true;
    TWhenModalOpens<TFolderChooser> modal([&](TFolderChooser* chooser) {
      chooser->Tree->setCurrentIndex(chooser->Model->index(sheetDir_));
      chooser->Tree->setCurrentIndex(QModelIndex());
      okWithoutSelection = chooser->OkButton->isEnabled();
      chooser->Tree->setCurrentIndex(chooser->Model->index(sheetDir_));
      QTest::keyClick(chooser, Qt::Key_Escape);
      if (chooser->isVisible()) chooser->reject();
    });
    mainForm_->OutFolderButton1->click();
    QVERIFY(modal.Seen());
    QVERIFY(!okWithoutSelection);
    QCOMPARE(mainForm_->OutEdit->text(), QStringLiteral("as typed"));
  }

  // ---- OK ----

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
    QTest::mouseClick(convForm_->ButtonStep, Qt::LeftButton);
    convForm_->hide();
    QTest::mouseClick(convSmallForm_->ButtonBack, Qt::LeftButton);
    convSmallForm_->hide();
    const TDialogState large = StateOf(convForm_.get());
    const TDialogState small = StateOf(convSmallForm_.get());

    PressOk(file, QStringLiteral("after"));
    QCOMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Caption, QStringLiteral("Kinoquad"));
    QCOMPARE(reports_[0].Icon, QMessageBox::Critical);
    QCOMPARE(reports_[0].Text, report);
    QVERIFY(StateOf(convForm_.get()) == large);
    QVERIFY(StateOf(convSmallForm_.get()) == small);
    QVERIFY(mainForm_->isVisible());
  }

  // A sheet whose decode needs more than the program's share of memory is refused with both
  // sizes before it is decoded: a file of a few hundred bytes announcing a progressive picture of
  // 10000 x 10000 (287 MB of coefficients and as much bitmap), under a limit on the process's data.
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
                 QString::fromUtf8("画像を読むにはメモリが足りません (575 MB 必要、上限 ")),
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

    TConvDialog* chosen = large ? static_cast<TConvDialog*>(convForm_.get()) : convSmallForm_.get();
    TConvDialog* other = large ? static_cast<TConvDialog*>(convSmallForm_.get()) : convForm_.get();
    QVERIFY(chosen->isVisible());
    QVERIFY(!other->isVisible());
    QVERIFY(other->InImage->Picture().Empty());
    QVERIFY(other->OutputFolder.empty());
    VerifySheet(chosen, sheet);
    QCOMPARE(chosen->OutputFolder, folder.toStdString());
    QCOMPARE(chosen->FrameIndex, 0);
    if (height > 64) VerifyPreview(chosen, sheet, 0);
    QVERIFY(mainForm_->isVisible());
    QCOMPARE(mainForm_->InEdit->text(), sheet);
    QCOMPARE(mainForm_->OutEdit->text(), folder);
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
    QCOMPARE(convSmallForm_->OutputFolder, folder.toStdString());
  }

  // A second OK while the dialog is open: new picture and folder; frame index and preview stay;
  // the dialog comes to the front.
  void secondOkWhileOpen() {
    PressOk(Sheet(1280, 1024, 1), QStringLiteral("/first"));
    QVERIFY(convForm_->isVisible());
    QTest::mouseClick(convForm_->ButtonStep, Qt::LeftButton);
    QTest::mouseClick(convForm_->ButtonStep, Qt::LeftButton);
    QCOMPARE(convForm_->FrameIndex, 2);
    const std::vector<std::uint8_t> preview = PixelsOf(convForm_->OutImage->Picture());
    const std::vector<std::uint8_t> firstSheet = PixelsOf(convForm_->InImage->Picture());

    ActivateMainForm();
    const QString second = Sheet(1280, 1024, 2);
    PressOk(second, QStringLiteral("/second"));
    QVERIFY(reports_.empty());
    QVERIFY(convForm_->isVisible());
    QCOMPARE(convForm_->OutputFolder, std::string("/second"));
    VerifySheet(convForm_.get(), second);
    QVERIFY(PixelsOf(convForm_->InImage->Picture()) != firstSheet);
    // Frame index, counter and preview as they were, until the dialog's next action.
    QCOMPARE(convForm_->FrameIndex, 2);
    QCOMPARE(convForm_->StaticText1->text(), QStringLiteral("2"));
    QVERIFY(PixelsOf(convForm_->OutImage->Picture()) == preview);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(convForm_.get()));
    QVERIFY(!convSmallForm_->isVisible());

    QTest::mouseClick(convForm_->ButtonTop, Qt::LeftButton);
    VerifyPreview(convForm_.get(), second, 0);
  }

  // A dialog closed and picked again starts over at frame 0 of its new sheet.
  void okAfterDialogClosedStartsAtFrameZero() {
    PressOk(Sheet(640, 480, 1), QStringLiteral("/first"));
    for (int i = 0; i < 3; ++i) QTest::mouseClick(convSmallForm_->ButtonStep, Qt::LeftButton);
    QCOMPARE(convSmallForm_->FrameIndex, 3);
    QTest::mouseClick(convSmallForm_->ButtonCancel, Qt::LeftButton);
    QVERIFY(!convSmallForm_->isVisible());

    const QString second = Sheet(640, 480, 2);
    PressOk(second, QStringLiteral("/second"));
    QVERIFY(convSmallForm_->isVisible());
    QCOMPARE(convSmallForm_->FrameIndex, 0);
    QCOMPARE(convSmallForm_->StaticText1->text(), QStringLiteral("0"));
    VerifyPreview(convSmallForm_.get(), second, 0);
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
    VerifySheet(convForm_.get(), large);
    VerifySheet(convSmallForm_.get(), small);
    QCOMPARE(convForm_->OutputFolder, std::string("/large"));
    QCOMPARE(convSmallForm_->OutputFolder, std::string("/small"));
  }

  // The dialog keeps the folder of the last OK; editing the field alone changes nothing.
  void editingOutEditAfterOk() {
    PressOk(Sheet(640, 480), QStringLiteral("/before"));
    ActivateMainForm();
    mainForm_->OutEdit->setFocus();
    mainForm_->OutEdit->selectAll();
    QTest::keyClicks(mainForm_->OutEdit, QStringLiteral("/edited"));
    QCOMPARE(mainForm_->OutEdit->text(), QStringLiteral("/edited"));
    QCOMPARE(convSmallForm_->OutputFolder, std::string("/before"));
    QTest::mouseClick(mainForm_->OkButton, Qt::LeftButton);
    QCOMPARE(convSmallForm_->OutputFolder, std::string("/edited"));
  }

  // ---- the desktop: a sheet on the command line, drops ----

  // `kinoquad SHEET`: the sheet's path and folder in the fields, and OK pressed once the event
  // loop runs, as the button presses it.
  void sheetArgumentPressesOk() {
    const QString sheet = Sheet(640, 480);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sheetDir_));
    OpenSheetAtStart(*mainForm_, QFileInfo(sheet).fileName());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(mainForm_->InEdit->text(), sheet);
    QCOMPARE(mainForm_->OutEdit->text(), sheetDir_);
    QVERIFY(!convSmallForm_->isVisible());
    QTRY_VERIFY(convSmallForm_->isVisible());
    QVERIFY(reports_.empty());
    VerifySheet(convSmallForm_.get(), sheet);
    QCOMPARE(convSmallForm_->OutputFolder, sheetDir_.toStdString());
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
    mainForm_->InEdit->setText(QStringLiteral("before"));
    mainForm_->OutEdit->setText(QStringLiteral("before"));
    QWidget* widget = target == u"form" ? mainForm_.get() : mainForm_->findChild<QWidget*>(target);
    QVERIFY(widget);
    QMimeData data;
    data.setUrls(urls);
    QCOMPARE(Drop(widget, data), accepted);
    QCOMPARE(mainForm_->InEdit->text(), in);
    QCOMPARE(mainForm_->OutEdit->text(), out);
    QVERIFY(reports_.empty());
    QVERIFY(!convSmallForm_->isVisible() && !convForm_->isVisible());  // nothing pressed
  }

  // Text dropped on an edit goes in as before.
  void textDropOnEdit() {
    mainForm_->OutEdit->clear();
    QMimeData data;
    data.setText(QStringLiteral("/typed/folder"));
    QVERIFY(Drop(mainForm_->OutEdit, data));
    QCOMPARE(mainForm_->OutEdit->text(), QStringLiteral("/typed/folder"));
  }

  // ---- ending the program ----

  // Cancel, Esc and the close box end the event loop, even with both dialogs open.
  void closingEndsProgram_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
  }

  void closingEndsProgram() {
    QFETCH(int, how);
    PressOk(Sheet(1280, 64, 1), {});
    PressOk(Sheet(640, 480), {});
    QVERIFY(convForm_->isVisible() && convSmallForm_->isVisible());
    ActivateMainForm();

    QTimer::singleShot(0, mainForm_.get(), [this, how] {
      switch (how) {
        case 0:
          QTest::mouseClick(mainForm_->CancelButton, Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(mainForm_->InEdit, Qt::Key_Escape);
          break;
        default:
          mainForm_->close();  // what the window system's close box asks for
      }
    });
    QVERIFY(RunsUntilQuit(5000));
    QVERIFY(!mainForm_->isVisible());
  }

  // Closing a conversion dialog leaves the program running.
  void closingDialogKeepsProgram() {
    PressOk(Sheet(640, 480), {});
    QTimer::singleShot(0, convSmallForm_.get(), [this] { convSmallForm_->close(); });
    QVERIFY(!RunsUntilQuit(300));
    QVERIFY(mainForm_->isVisible());
    QVERIFY(!convSmallForm_->isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
