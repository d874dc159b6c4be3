#include "ui/ReportBox.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The widest a long text is laid out, at most half the screen.
constexpr int kWidestText = 480;

// The box's text: plain, wrapped at word boundaries and anywhere within a word longer than a
// line (a QLabel wraps at word boundaries only and cuts such a word off at its edge), selectable
// with the mouse, and never taller than half the screen: a longer text scrolls inside.
class TReportText : public QTextEdit {
 public:
  TReportText(const QString& text, const QFont& font, QWidget* parent) : QTextEdit(parent) {
    setFont(font);
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The keys stay with the box (OK, Enter, Esc, and its copy and select-all keys).
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);  // drawn on the box, as a label is
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return std::min(LaidOut(width).height(), Tallest());
  }

  // The box takes its width from here: the text's own up to kWidestText.
  QSize minimumSizeHint() const override {
    int widest = kWidestText;
    if (const QScreen* shown = screen())
      widest = std::min(widest, shown->availableSize().width() / 2);
    const int width = std::min(LaidOut(QWIDGETSIZE_MAX).width(), widest);
    return {width, heightForWidth(width)};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }

 private:
  // The size of the text laid out in lines of width.
  QSize LaidOut(int width) const {
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    return {static_cast<int>(std::ceil(copy->idealWidth())),
            static_cast<int>(std::ceil(copy->size().height()))};
  }

  int Tallest() const {
    const QScreen* shown = screen();
    return shown ? shown->availableSize().height() / 2 : QWIDGETSIZE_MAX;
  }
};

// Shows the box's text through a TReportText in the place of the box's own label, which keeps
// the text (the box's text()). Ctrl+C copies the selection, or the whole text where none is
// selected; Ctrl+A selects it all. A box laid out otherwise is left as it is.
void ShowTextSelectable(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  const int at = label && grid ? grid->indexOf(label) : -1;
  if (at < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(at, &row, &column, &rows, &columns);
  auto* text = new TReportText(box.text(), label->font(), &box);  // owned by the box
  text->setObjectName(QStringLiteral("ReportText"));
  grid->addWidget(text, row, column, rows, columns);
  label->hide();

  QObject::connect(new QShortcut(QKeySequence::Copy, &box), &QShortcut::activated, text,
                   [text, whole = box.text()] {
                     const QTextCursor selected = text->textCursor();
                     QGuiApplication::clipboard()->setText(
                         selected.hasSelection() ? selected.selection().toPlainText() : whole);
                   });
  QObject::connect(new QShortcut(QKeySequence::SelectAll, &box), &QShortcut::activated, text,
                   &QTextEdit::selectAll);
}

}  // namespace

void ShowReportBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QWidget* parent) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  ShowTextSelectable(box);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
