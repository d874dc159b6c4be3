// The main window's form against its table, its keys, and how closing it ends the program.
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

#include "MainWindowFixture.h"
#include "ui/FolderChooser.h"

namespace {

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

// The ways to close the main window.
enum class TClosing { CancelButton, Esc, CloseBox };

}  // namespace

Q_DECLARE_METATYPE(TClosing)

class MainFormTest : public TMainWindowFixture {
  Q_OBJECT

 private slots:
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
      QCOMPARE(button->isDefault(), control->objectName() == "OkButton");
    }
  }

  void tabOrder() {
    std::vector<QWidget*> expected;
    for (const char* name :
         {"InEdit", "InFolderButton", "OutEdit", "OutFolderButton1", "OkButton", "CancelButton"}) {
      expected.push_back(Control<QWidget>(*mainForm_, name));
    }
    std::vector<QWidget*> order;
    QWidget* w = expected.front();
    do {
      if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != expected.front());
    QCOMPARE(order, expected);

    ActivateMainForm();
    QCOMPARE(QApplication::focusWidget(), expected.front());  // the first in tab order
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
    Button("OkButton")->setFocus();
    // Were a key bound to a button, the dialog it opens would show here.
    TWhenModalOpens<QDialog> anyDialog([](QDialog* dialog) { dialog->reject(); });
    for (Qt::Key key : {Qt::Key_I, Qt::Key_O}) {
      QTest::keyClick(mainForm_.get(), key, Qt::AltModifier);
      QTest::qWait(200);
      QVERIFY(!anyDialog.Seen());
      QCOMPARE(QApplication::focusWidget(), Button("OkButton"));
      QVERIFY(!QApplication::activeModalWidget());
      QVERIFY(mainForm_->isVisible());
    }
    QVERIFY(InEdit()->text().isEmpty());
    QVERIFY(reports_.empty());
  }

  // Enter in a field presses OK, the default button.
  void enterPressesOk() {
    ActivateMainForm();
    InEdit()->setFocus();
    QTest::keyClick(InEdit(), Qt::Key_Return);
    QCOMPARE(reports_.size(), std::size_t{1});
    QCOMPARE(reports_[0].Text, QString::fromUtf8("ﾌｧｲﾙ  は開けません."));

    const QString sheet = Sheet(640, 480);
    InEdit()->setText(sheet);
    OutEdit()->setFocus();
    QTest::keyClick(OutEdit(), Qt::Key_Enter);
    QVERIFY(convSmallForm_->isVisible());
  }

  // ---- ending the program ----

  // Cancel, Esc and the close box end the event loop, even with both dialogs open.
  void closingEndsProgram_data() {
    QTest::addColumn<TClosing>("how");
    QTest::newRow("Cancel button") << TClosing::CancelButton;
    QTest::newRow("Esc") << TClosing::Esc;
    QTest::newRow("close box") << TClosing::CloseBox;
  }

  void closingEndsProgram() {
    QFETCH(TClosing, how);
    PressOk(Sheet(1280, 64, 1), {});
    PressOk(Sheet(640, 480), {});
    QVERIFY(convForm_->isVisible() && convSmallForm_->isVisible());
    ActivateMainForm();

    QTimer::singleShot(0, mainForm_.get(), [this, how] {
      switch (how) {
        case TClosing::CancelButton:
          QTest::mouseClick(Button("CancelButton"), Qt::LeftButton);
          break;
        case TClosing::Esc:
          QTest::keyClick(InEdit(), Qt::Key_Escape);
          break;
        case TClosing::CloseBox:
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

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
