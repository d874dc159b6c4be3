#include "ui/ReportBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// The widest a long text is laid out, at most half the screen.
constexpr int kWidestText = 480;

// Plain text wrapped at word boundaries, and anywhere within a word longer than a line: a
// QLabel wraps at word boundaries only and cuts such a word off at its edge.
class TWrappedText : public QWidget {
 public:
  explicit TWrappedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Line breaks as a QLabel shows them; QTextLayout knows only the Unicode line separator.
    text_.replace(u'\n', QChar::LineSeparator);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return LaidOut(width).height; }

  // The box takes its width from here: the text's own up to kWidestText.
  QSize minimumSizeHint() const override {
    int widest = kWidestText;
    if (const QScreen* shown = screen())
      widest = std::min(widest, shown->availableSize().width() / 2);
    const int width = std::min(LaidOut(QWIDGETSIZE_MAX).width, widest);
    return {width, heightForWidth(width)};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    LaidOut(width(), &painter);
  }

 private:
  struct TExtent {
    int width;
    int height;
  };

  // Lays the text out in lines of width, and draws it with painter where one is given.
  TExtent LaidOut(int width, QPainter* painter = nullptr) const {
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0, widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, height));
      height += line.height();
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (painter) layout.draw(painter, QPointF(0, 0));
    return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height))};
  }

  QString text_;
};

// Shows the box's text through a TWrappedText in the place of the box's own label, which keeps
// the text (the box's text(), and what Ctrl+C copies). A box laid out otherwise is left as it is.
void WrapText(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  const int at = label && grid ? grid->indexOf(label) : -1;
  if (at < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(at, &row, &column, &rows, &columns);
  auto* wrapped = new TWrappedText(box.text(), &box);  // owned by the box
  wrapped->setObjectName(QStringLiteral("ReportText"));
  wrapped->setFont(label->font());
  grid->addWidget(wrapped, row, column, rows, columns);
  label->hide();
}

}  // namespace

void ShowReportBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QWidget* parent) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  WrapText(box);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
