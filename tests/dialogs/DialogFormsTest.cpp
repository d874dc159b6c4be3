// The two dialogs' windows and controls against their tables: kinds, places, sizes, texts,
// tab order; the window's caption, size, frame and font; Enter, Esc and closing.
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "DialogTestSupport.h"

namespace {

// How a control of the table must look beyond its place and text.
enum class TKind {
  ScrollBox,      // QScrollArea that takes no focus, with InImage as its widget
  SheetImage,     // TImage sizing itself to its picture
  Panel,          // QFrame with a 1-pixel raised panel bevel
  PreviewImage,   // TImage stretching its picture
  StaticText,     // QLabel, centred, 1-pixel sunken border
  Button,         // QPushButton, not the default
  DefaultButton,  // QPushButton, the default (Enter)
  CheckBox,       // QCheckBox, unchecked
};

// One row serves both dialogs: the test picks the Large or the Small column by dialog kind. An
// empty Parent means the dialog itself.
struct TControlRow {
  const char* Name;
  TKind Kind;
  const char* Parent;  // object name of the parent widget
  // Places are relative to the parent widget, as QWidget::geometry() gives them, so OutImage at 1,
  // 1 lies just inside the bevel of Panel1, not at the dialog's corner.
  QRect Large;
  QRect Small;
  const char* LargeText;
  const char* SmallText;
};

// clang-format off
const TControlRow Controls[] = {
  // name         kind                   parent        large               small               large text   small text
  {"ScrollBox1",   TKind::ScrollBox,     "",           {9, 8, 240, 180},   {9, 8, 120, 90},    "",          ""},
  {"InImage",      TKind::SheetImage,    "ScrollBox1", {0, 0, 160, 128},   {0, 0, 160, 128},   "",          ""},
  {"Panel1",       TKind::Panel,         "",           {8, 8, 288, 216},   {8, 8, 144, 108},   "",          ""},
  {"OutImage",     TKind::PreviewImage,  "Panel1",     {1, 1, 286, 214},   {1, 1, 142, 106},   "",          ""},
  {"StaticText1",  TKind::StaticText,    "",           {312, 8, 73, 17},   {176, 8, 73, 17},   "",          ""},
  {"ButtonTop",    TKind::Button,        "",           {312, 32, 75, 25},  {256, 8, 75, 25},   "Top",       "Top"},
  {"ButtonStep",   TKind::Button,        "",           {312, 72, 75, 25},  {256, 40, 75, 25},  "Step",      "Step"},
  {"ButtonBack",   TKind::Button,        "",           {312, 104, 75, 25}, {176, 40, 75, 25},  "Back",      "Back"},
  {"ButtonHigh",   TKind::Button,        "",           {312, 144, 75, 25}, {256, 72, 75, 25},  "High",      "High"},
  {"ButtonLow",    TKind::Button,        "",           {312, 176, 75, 25}, {176, 72, 75, 25},  "Low",       "Low"},
  {"CheckBoxSlow", TKind::CheckBox,      "",           {312, 216, 73, 17}, {176, 104, 73, 17}, "Slow(×4)",  "Slow(×４)"},
  {"ButtonConv",   TKind::DefaultButton, "",           {224, 240, 75, 25}, {176, 128, 75, 25}, "変換",      "変換"},
  {"ButtonCancel", TKind::Button,        "",           {312, 240, 75, 25}, {256, 128, 75, 25}, "ｷｬﾝｾﾙ",     "ｷｬﾝｾﾙ"},
};
// clang-format on

// The tab order of each dialog.
const QStringList LargeTabOrder = {"ScrollBox1",   "Panel1",     "StaticText1", "ButtonTop",
                                   "ButtonStep",   "ButtonBack", "ButtonHigh",  "ButtonLow",
                                   "CheckBoxSlow", "ButtonConv", "ButtonCancel"};
// Differs from the large order in two pairs: Back comes before Step and Low before High, because
// the small dialog puts each pair side by side with Back and Low on the left (x 176 against 256).
const QStringList SmallTabOrder = {"ScrollBox1",   "Panel1",     "StaticText1", "ButtonTop",
                                   "ButtonBack",   "ButtonStep", "ButtonLow",   "ButtonHigh",
                                   "CheckBoxSlow", "ButtonConv", "ButtonCancel"};

// QAbstractButton covers both the push buttons and the check box. Any other widget gives a null
// string, which compares equal to the empty texts in the table.
QString TextOf(const QWidget* w) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  return {};
}

// What is wrong with the control's kind; empty when nothing.
QString CheckKind(const QWidget* w, TKind kind, const TConvDialog& d) {
  // The meta-object's name is that of the exact class, so a subclass with its own Q_OBJECT is
  // reported as the wrong kind. Each static_cast below relies on this check having passed first.
  const QString cls = w->metaObject()->className();
  auto expect = [&](const char* name) {
    return cls == name ? QString() : QString("is a %1, not a %2").arg(cls, name);
  };
  switch (kind) {
    case TKind::ScrollBox: {
      if (QString e = expect("QScrollArea"); !e.isEmpty()) return e;
      const auto* box = static_cast<const QScrollArea*>(w);
      // The null test comes first because a missing InImage makes findChild return null as well,
      // and two nulls would compare equal.
      if (!box->widget() || box->widget() != d.findChild<QWidget*>("InImage")) {
        return "does not hold InImage";
      }
      if (box->focusPolicy() != Qt::NoFocus) return "takes the focus";
      return {};
    }
    case TKind::SheetImage:
    case TKind::PreviewImage: {
      if (QString e = expect("TImage"); !e.isEmpty()) return e;
      const auto* image = static_cast<const TImage*>(w);
      const bool sheet = kind == TKind::SheetImage;
      // The two flags must be opposites: the sheet picture has AutoSize on and Stretch off, the
      // preview the reverse. One bool therefore checks both kinds.
      if (image->AutoSize() != sheet) return "AutoSize wrong";
      if (image->Stretch() == sheet) return "Stretch wrong";
      return {};
    }
    case TKind::Panel: {
      if (QString e = expect("QFrame"); !e.isEmpty()) return e;
      const auto* frame = static_cast<const QFrame*>(w);
      // The contents must begin one pixel in on every side: the large panel of 288 by 216 leaves
      // 1, 1, 286, 214, exactly the place the table gives OutImage.
      if (frame->frameShape() != QFrame::Panel || frame->frameShadow() != QFrame::Raised ||
          frame->frameWidth() != 1 ||
          frame->contentsRect() != QRect(1, 1, w->width() - 2, w->height() - 2)) {
        return "not a 1-pixel raised panel";
      }
      return {};
    }
    case TKind::StaticText: {
      if (QString e = expect("QLabel"); !e.isEmpty()) return e;
      const auto* label = static_cast<const QLabel*>(w);
      if (label->alignment() != Qt::AlignCenter) return "not centred";
      if (label->frameShadow() != QFrame::Sunken || label->frameWidth() != 1) {
        return "no 1-pixel sunken border";
      }
      return {};
    }
    case TKind::Button:
    case TKind::DefaultButton: {
      if (QString e = expect("QPushButton"); !e.isEmpty()) return e;
      const bool isDefault = static_cast<const QPushButton*>(w)->isDefault();
      // Fails both ways: when ButtonConv is not the default, and when any other button of the
      // table is.
      if (isDefault != (kind == TKind::DefaultButton)) return "default button wrong";
      return {};
    }
    case TKind::CheckBox:
      if (QString e = expect("QCheckBox"); !e.isEmpty()) return e;
      if (static_cast<const QCheckBox*>(w)->isChecked()) return "checked";
      return {};
  }
  // Reached only by a value outside the enum. The switch has no default case, so a compiler can
  // warn when a new kind is left out.
  return "unknown kind";
}

}  // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once for each
// row added there. Each run makes its own dialog, so no test depends on what another left behind.
class DialogFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data();
  void controls();
  void tabOrder_data();
  void tabOrder();
  void window_data();
  void window();
  void japaneseTextsHaveGlyphs();
  void enterConvertsAndEscCancels_data();
  void enterConvertsAndEscCancels();
  void arrowsAndHomeMoveTheFrame_data();
  void arrowsAndHomeMoveTheFrame();
  void closingOnlyHides();
};

void DialogFormsTest::controls_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<int>("row");
  for (TDialogKind kind : {TDialogKind::Large, TDialogKind::Small}) {
    // The data carries only the index into Controls. Thirteen controls in two dialogs make 26
    // rows, each named after its dialog and control, so a failure points at one control.
    for (int row = 0; row < int(std::size(Controls)); ++row) {
      QTest::addRow("%s %s", KindName(kind), Controls[row].Name) << kind << row;
    }
  }
}

void DialogFormsTest::controls() {
  QFETCH(TDialogKind, kind);
  QFETCH(int, row);
  const TControlRow& c = Controls[row];
  const bool large = kind == TDialogKind::Large;
  auto dialog = MakeDialog(kind);

  auto* w = dialog->findChild<QWidget*>(c.Name);
  QVERIFY2(w, "no such control");
  const QString problem = CheckKind(w, c.Kind, *dialog);
  QVERIFY2(problem.isEmpty(), qPrintable(problem));

  // The parent: the dialog itself, or the control named (a scroll box holds its picture in
  // its viewport).
  const QWidget* parent = w->parentWidget();
  // QScrollArea puts its widget inside a viewport, so InImage's direct parent is the viewport and
  // ScrollBox1 is one level further up.
  if (QString(c.Parent) == "ScrollBox1") parent = parent ? parent->parentWidget() : nullptr;
  QCOMPARE(parent ? parent->objectName() : QString(),
           *c.Parent ? QString(c.Parent) : dialog->objectName());

  QCOMPARE(w->geometry(), large ? c.Large : c.Small);
  QCOMPARE(TextOf(w), U(large ? c.LargeText : c.SmallText));
  // The dialog is never shown here, so isVisible() would be false for every control. isVisibleTo()
  // asks whether the control would appear once the dialog does.
  QVERIFY(w->isVisibleTo(dialog.get()));
}

void DialogFormsTest::tabOrder_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<QStringList>("order");
  QTest::newRow("large") << TDialogKind::Large << LargeTabOrder;
  QTest::newRow("small") << TDialogKind::Small << SmallTabOrder;
}

void DialogFormsTest::tabOrder() {
  QFETCH(TDialogKind, kind);
  QFETCH(QStringList, order);
  auto dialog = MakeDialog(kind);

  // The focus chain from the first control, keeping the controls of the table.
  QStringList chain;
  QWidget* first = dialog->findChild<QWidget*>(order.first());
  QWidget* w = first;
  // The chain is a ring that also passes through widgets outside the table, such as the dialog
  // itself; these are skipped. The limit on collected names ends the loop if the ring repeats
  // controls without coming back to the first.
  do {
    if (order.contains(w->objectName())) chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first && chain.size() < 100);
  QCOMPARE(chain, order);

  // Tab moves through the buttons and the check box in that order, wrapping round.
  dialog->show();
  // Only an active window has a focus widget; without the wait focusWidget() below could be null.
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  // Drops ScrollBox1, Panel1 and StaticText1, which are in the focus chain but are not stops for
  // Tab. Eight controls remain.
  const QStringList stops = order.mid(3);
  dialog->findChild<QWidget*>(stops.first())->setFocus();
  // Runs up to and including stops.size(), so the last press checks the wrap: from ButtonCancel, 8
  // % 8 = 0 leads back to ButtonTop.
  for (int i = 1; i <= stops.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), stops[i % stops.size()]);
  }
}

void DialogFormsTest::window_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<QSize>("clientSize");
  QTest::newRow("large") << TDialogKind::Large << QSize(395, 273);
  QTest::newRow("small") << TDialogKind::Small << QSize(336, 161);
}

void DialogFormsTest::window() {
  QFETCH(TDialogKind, kind);
  QFETCH(QSize, clientSize);
  auto dialog = MakeDialog(kind);

  QCOMPARE(dialog->windowTitle(), U("変換ダイアログ"));
  // QWidget::size() leaves out the window frame, so this is the client area.
  QCOMPARE(dialog->size(), clientSize);
  QVERIFY(dialog->isWindow());
  const Qt::WindowFlags flags = dialog->windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(dialog->minimumSize() != dialog->maximumSize());  // resizable
  QVERIFY(!TimerOf(*dialog)->isActive());

  // 12-pixel "ＭＳ Ｐゴシック", drawn with its stand-in.
  QCOMPARE(dialog->font().family(), U("ＭＳ Ｐゴシック"));
  QCOMPARE(dialog->font().pixelSize(), 12);
  // font() gives the family asked for, QFontInfo the one really used. The test therefore needs
  // IPAPGothic installed where it runs.
  const QFontInfo used(Control<QWidget>(*dialog, "ButtonConv")->font());
  QCOMPARE(used.family(), QString("IPAPGothic"));
  QCOMPARE(used.pixelSize(), 12);

  // Centred on the screen.
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  const QPoint centre = dialog->screen()->availableGeometry().center();
  const QPoint offset = dialog->frameGeometry().center() - centre;
  // Allows two pixels in total for rounding: an offset of 1, 1 passes, 2, 1 does not.
  QVERIFY2(offset.manhattanLength() <= 2,
           qPrintable(QString("off centre by %1, %2").arg(offset.x()).arg(offset.y())));

  // Resizing moves no control.
  QWidget* const cancelButton = Control<QWidget>(*dialog, "ButtonCancel");
  const QRect cancel = cancelButton->geometry();
  // For the small dialog this goes from 336 by 161 to 672 by 322, while ButtonCancel has to stay
  // at 256, 128. A layout that follows the window's size would fail here.
  dialog->resize(clientSize * 2);
  QCOMPARE(dialog->size(), clientSize * 2);
  QCOMPARE(cancelButton->geometry(), cancel);
}

void DialogFormsTest::japaneseTextsHaveGlyphs() {
  auto dialog = MakeDialog(TDialogKind::Small);
  const QFontMetrics metrics(dialog->font());
  const QString texts = U("変換ダイアログ処理中ｷｬﾝｾﾙ×４");
  // Going by QChar works because each of these characters is a single UTF-16 unit.
  for (const QChar ch : texts) {
    QVERIFY2(metrics.inFont(ch), qPrintable(QString("no glyph for %1").arg(ch)));
  }
}

void DialogFormsTest::enterConvertsAndEscCancels_data() {
  AddDialogKinds();
}

void DialogFormsTest::enterConvertsAndEscCancels() {
  QFETCH(TDialogKind, kind);
  // Enter runs a real export, so the files go to a scratch folder. It is declared before the
  // dialog and so outlives it.
  TTestFolder folder;
  auto dialog = MakeDialog(kind);
  dialog->SetOutputFolder(folder.Path());
  auto* const convert = Control<QPushButton>(*dialog, "ButtonConv");
  auto* const slow = Control<QCheckBox>(*dialog, "CheckBoxSlow");
  QSignalSpy converted(convert, &QPushButton::clicked);
  QSignalSpy cancelled(Control<QPushButton>(*dialog, "ButtonCancel"), &QPushButton::clicked);
  dialog->show();
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));

  // On opening the convert button has the focus, and Enter presses it: it writes the files.
  QCOMPARE(QApplication::focusWidget(), convert);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(converted.count(), 1);
  // Number 16 is the highest of the sixteen frame files.
  QVERIFY(QFile::exists(QPath(folder, "Kinoq16.bmp")));
  // Also with the focus on the check box.
  slow->setFocus();
  // A check box does not act on Return, so the key goes up to the dialog, which presses its
  // default button. Space is what would toggle the box.
  QTest::keyClick(slow, Qt::Key_Return);
  QCOMPARE(converted.count(), 2);
  QVERIFY(!slow->isChecked());

  QTest::keyClick(slow, Qt::Key_Escape);
  // QDialog alone would hide on Esc without any click; the count shows that the key goes through
  // ButtonCancel.
  QCOMPARE(cancelled.count(), 1);
  QVERIFY(dialog->isHidden());
}

void DialogFormsTest::arrowsAndHomeMoveTheFrame_data() {
  AddDialogKinds();
}

// Right steps, Left goes back, Home goes to frame 0, wherever the focus is in the dialog; the
// focus stays where it was.
void DialogFormsTest::arrowsAndHomeMoveTheFrame() {
  QFETCH(TDialogKind, kind);
  auto dialog = MakeDialog(kind);
  dialog->TakeSheet(TestSheet(kind, TSheetKind::Bits24));
  dialog->show();
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  struct TPress {
    Qt::Key Key;
    // The counter's value expected after the press.
    int Frame;
  };
  // Covers the wrap both ways: Left from 0 gives 15, Right from 15 gives 0. The list ends at frame
  // 0 so that the next focus widget starts from the same place.
  const TPress presses[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                            {Qt::Key_Home, 0},  {Qt::Key_Left, 15}, {Qt::Key_Right, 0},
                            {Qt::Key_Left, 15}, {Qt::Key_Home, 0}};
  // Widgets that would use the arrows themselves: buttons move the focus with them, a scroll area
  // scrolls. ScrollBox1 has no focus policy, but setFocus() still gives it the focus.
  for (const char* name : {"ButtonConv", "ScrollBox1", "CheckBoxSlow"}) {
    QWidget* const focus = Control<QWidget>(*dialog, name);
    focus->setFocus();
    for (const TPress& press : presses) {
      QTest::keyClick(QApplication::focusWidget(), press.Key);
      QCOMPARE(Counter(*dialog), QString::number(press.Frame));
      QCOMPARE(QApplication::focusWidget(), focus);
    }
  }
}

void DialogFormsTest::closingOnlyHides() {
  // Starts at frame 1 rather than 0, otherwise the return to frame 0 at the end could not be told
  // from an unchanged frame.
  TTestDialog shown(TDialogKind::Large, TSheetKind::Bits24, 1);
  TConvDialog& dialog = *shown.Dialog;
  // No export runs in this test, so the folder need not exist.
  dialog.SetOutputFolder("/somewhere/出力");
  QVERIFY(dialog.close());
  QVERIFY(dialog.isHidden());
  QCOMPARE(dialog.ExportFolder(), std::string("/somewhere/出力"));
  QVERIFY(SamePixels(SheetOf(dialog), shown.Sheet));
  QCOMPARE(Control<QWidget>(dialog, "InImage")->size(), QSize(1280, 1024));
  // Closing leaves the frame as it was; it is showing the dialog again that goes back to frame 0,
  // as the last check expects.
  CHECK_EMPTY(shown.Showing(1));
  dialog.show();
  QVERIFY(dialog.isVisible());
  CHECK_EMPTY(shown.Showing(0));
}

QTEST_MAIN(DialogFormsTest)
#include "DialogFormsTest.moc"
