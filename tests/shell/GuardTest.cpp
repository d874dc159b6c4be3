// Failures thrown from clicks, timer ticks and show handlers reach the one error report, and
// the program runs on.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "messages/Messages.h"
#include "ui/Guard.h"

namespace {

// The pixels of area darker than mid-grey: the ink of black text on a light window.
int InkIn(const QImage& image, const QRegion& area) {
  int ink = 0;
  for (const QRect& rect : area) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    }
  }
  return ink;
}

// The ink of text drawn in one line, as widget draws its text.
int InkOfLine(const QString& text, const QWidget& widget) {
  const QFontMetrics metrics(widget.font());
  QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 10, QImage::Format_RGB32);
  image.fill(widget.palette().color(QPalette::Window));
  QPainter painter(&image);
  painter.setFont(widget.font());
  painter.setPen(widget.palette().color(QPalette::WindowText));
  painter.drawText(10, 5 + metrics.ascent(), text);
  painter.end();
  return InkIn(image, image.rect());
}

// Throws error from a click, runs check on the report's box once it is open and active (keys
// reach the active window only), and returns when check has closed it.
void WithReportBox(const QString& name, const std::function<void(QMessageBox&)>& check) {
  SetReportSink({});
  QWidget window;
  window.show();
  QPushButton* button = new QPushButton("OK", &window);
  ConnectGuarded(button, &QPushButton::clicked, button,
                 [&] { throw EKinoqError(msg::FileOpen, {name.toStdString()}); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* found = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!found) return;
    poll.stop();
    if (!QTest::qWaitForWindowActive(found)) qWarning("the report's box is not active");
    check(*found);
  });
  poll.start(10);
  button->click();
}

// A window whose show handler fails, the way a conversion dialog's can.
class TFailingShowWidget : public QWidget {
 public:
  int Shows = 0;

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    Guard([this] {
      ++Shows;
      throw EJpegError(52);
    });
  }
};

}  // namespace

class GuardTest : public QObject {
  Q_OBJECT

  std::vector<TErrorReport> reports_;
  QTemporaryDir pictures_;

  void ExpectReport(std::size_t i, const QString& text) {
    QVERIFY2(i < reports_.size(), "a report is missing");
    QCOMPARE(reports_[i].Caption, QStringLiteral("Kinoquad"));
    QCOMPARE(reports_[i].Icon, QMessageBox::Critical);
    QCOMPARE(reports_[i].Text, text);
  }

 private slots:
  void init() {
    reports_.clear();
    SetReportSink([this](const TErrorReport& r) { reports_.push_back(r); });
  }
  void cleanup() { SetReportSink({}); }

  void aFailingClickIsReportedAndTheButtonStaysUsable() {
    QPushButton button("OK");
    button.show();
    int clicks = 0;
    ConnectGuarded(&button, &QPushButton::clicked, &button, [&] {
      ++clicks;  // done before the failure, so it stays done
      throw EKinoqError(msg::FileOpen, {"sheet.jpg"});
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QCOMPARE(reports_.size(), std::size_t{1});
    ExpectReport(0, QString::fromUtf8("ﾌｧｲﾙ sheet.jpg は開けません."));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(reports_.size(), std::size_t{2});
  }

  void failingTimerTicksAreReportedAndTheTimerTicksOn() {
    QTimer timer;
    int ticks = 0;
    ConnectGuarded(&timer, &QTimer::timeout, &timer, [&] {
      ++ticks;
      throw EJpegError(ticks);
    });
    timer.start(1);
    QTRY_VERIFY(ticks >= 3);
    timer.stop();
    QCOMPARE(reports_.size(), static_cast<std::size_t>(ticks));
    ExpectReport(0, QString::fromUtf8("JPEG ｴﾗｰ #1."));
    ExpectReport(2, QString::fromUtf8("JPEG ｴﾗｰ #3."));
  }

  void aFailingShowHandlerIsReportedEachTimeAndTheWindowStaysOpen() {
    TFailingShowWidget widget;
    widget.show();
    QVERIFY(widget.isVisible());
    QCOMPARE(widget.Shows, 1);
    QCOMPARE(reports_.size(), std::size_t{1});
    ExpectReport(0, QString::fromUtf8("JPEG ｴﾗｰ #52."));
    widget.hide();
    widget.show();
    QCOMPARE(widget.Shows, 2);
    QCOMPARE(reports_.size(), std::size_t{2});
  }

  // The application's own event loop: a click, a show and timer ticks all fail, each is
  // reported, and the loop goes on to handle what comes after them.
  void theEventLoopRunsOnAfterEveryReport() {
    QPushButton button("OK");
    ConnectGuarded(&button, &QPushButton::clicked, &button,
                   [] { throw EKinoqError(msg::ReadError); });
    TFailingShowWidget widget;
    QTimer timer;
    int ticks = 0;
    bool after = false;
    ConnectGuarded(&timer, &QTimer::timeout, &timer, [&] {
      if (++ticks == 3) {
        timer.stop();
        QTimer::singleShot(0, qApp, [&] {
          after = true;
          QCoreApplication::quit();
        });
      }
      throw std::bad_alloc();
    });
    QTimer::singleShot(0, &button, &QPushButton::click);
    QTimer::singleShot(0, &widget, &QWidget::show);
    QTimer::singleShot(0, &timer, [&] { timer.start(1); });
    QTimer safetyNet;  // ends a loop that would otherwise hang; owned here so it cannot outlive the
                       // test
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, qApp, &QCoreApplication::quit);
    safetyNet.start(10'000);

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(after);
    QCOMPARE(ticks, 3);
    QCOMPARE(reports_.size(), std::size_t{5});
    ExpectReport(0, QString::fromUtf8("ｽﾄﾘｰﾑからの読み込みｴﾗｰ."));
    ExpectReport(1, QString::fromUtf8("JPEG ｴﾗｰ #52."));
    ExpectReport(4, QString::fromUtf8("メモリが不足しています."));
  }

  void everyKindOfExceptionGetsAJapaneseReport() {
    struct Case {
      std::exception_ptr error;
      const char* text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(EJpegError(41)), "JPEG ｴﾗｰ #41."},
        // A library's words inside, whatever they end in; the report ends as every other.
        {std::make_exception_ptr(std::runtime_error("")), "内部エラー () が発生しました."},
        {std::make_exception_ptr(EKinoqError(msg::Internal, {"ends in a dash-"})),
         "内部エラー (ends in a dash-) が発生しました."},
        {std::make_exception_ptr(std::bad_alloc()), "メモリが不足しています."},
        {std::make_exception_ptr(std::out_of_range("vector::at")),
         "内部エラー (vector::at) が発生しました."},
        {std::make_exception_ptr(42), "不明なエラーが発生しました."},
    };
    for (const Case& c : cases) {
      reports_.clear();
      Guard([&] { std::rethrow_exception(c.error); });
      QCOMPARE(reports_.size(), std::size_t{1});
      ExpectReport(0, QString::fromUtf8(c.text));
    }
  }

  // Without a sink the report is a real modal message box; the test finds it while it runs,
  // looks at it and closes it.
  void theReportIsARealModalMessageBox() {
    SetReportSink({});
    QWidget window;
    window.show();
    QPushButton* button = new QPushButton("OK", &window);
    ConnectGuarded(button, &QPushButton::clicked, button,
                   [] { throw EKinoqError(msg::FileCreate, {"/tmp/x.bmp"}); });

    bool seen = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool okButton = false, modal = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      seen = true;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      okButton = box->button(QMessageBox::Ok) != nullptr;
      modal = box->isModal();
      box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    button->click();  // returns when the box has been closed

    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Kinoquad"));
    QCOMPARE(text, QString::fromUtf8("ﾌｧｲﾙ /tmp/x.bmp を作成できません."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    QVERIFY(okButton);
    QVERIFY(modal);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The loop goes on after the box.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    QTRY_VERIFY(later);
  }

  // The box shows its whole text as it is, whatever a file's name holds: a name longer than the
  // box is wide wraps within the box, HTML is not read, and a text taller than half the screen
  // scrolls inside a box that stays within the screen, its OK button too. What the box shows is
  // taken from its picture: beside the icon and above the buttons it has the ink of the text in
  // one line (for a text that scrolls, the text's own picture, scrolled or not).
  void theReportShowsItsWholeTextAsItIs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scrolls");
    QImage black(120, 120, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString picture = pictures_.filePath(QStringLiteral("black.png"));
    QVERIFY(black.save(picture));
    QTest::newRow("short name") << QStringLiteral("/tmp/x.jpg") << false;
    QTest::newRow("name longer than the screen")
        << QStringLiteral("/tmp/") + QString(240, u'a') + QStringLiteral(".jpg") << false;
    QString path;
    for (int i = 0; i < 8; ++i) path += u'/' + QString(70, QChar(u'b' + i));
    QTest::newRow("long path") << path + QStringLiteral("/sheet.jpg") << false;
    QTest::newRow("HTML in a name")
        << QStringLiteral("/tmp/<font size=7><b>W</b></font><img src=\"%1\">.jpg").arg(picture)
        << false;
    QString tall = QStringLiteral("/tmp");
    while (tall.size() < 3979)
      tall += u'/' + QString(100, QChar(static_cast<char16_t>(u'c' + tall.size() % 20)));
    tall.truncate(3979);
    QTest::newRow("path of 3,983 bytes") << tall + QStringLiteral(".jpg") << true;
  }

  void theReportShowsItsWholeTextAsItIs() {
    QFETCH(QString, name);
    QFETCH(bool, scrolls);
    const QString text = QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(name);
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QRect box, screen, ok;
    bool scrolled = false;
    int ink = 0, expected = 0;
    WithReportBox(name, [&](QMessageBox& found) {
      shown = found.text();
      format = found.textFormat();
      box = found.frameGeometry();
      screen = found.screen()->availableGeometry();
      QAbstractButton* okButton = found.button(QMessageBox::Ok);
      ok = QRect(okButton->mapToGlobal(QPoint(0, 0)), okButton->size());
      expected = InkOfLine(found.text(), found);
      auto* edit = found.findChild<QTextEdit*>(QStringLiteral("ReportText"));
      scrolled = edit && edit->verticalScrollBar()->isVisible();
      if (scrolled) {
        QImage whole(edit->document()->size().toSize(), QImage::Format_RGB32);
        whole.fill(Qt::white);
        QPainter painter(&whole);
        edit->document()->drawContents(&painter);
        painter.end();
        ink = InkIn(whole, whole.rect());
      } else {
        QRegion area(found.rect());
        for (const QWidget* other :
             {static_cast<QWidget*>(found.findChild<QLabel*>("qt_msgboxex_icon_label")),
              static_cast<QWidget*>(found.findChild<QDialogButtonBox*>())}) {
          if (other) area -= other->geometry();
        }
        ink = InkIn(found.grab().toImage(), area);
      }
      okButton->click();
    });

    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(box.width() <= screen.width() && box.height() <= screen.height(),
             qPrintable(QStringLiteral("box %1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY2(screen.contains(ok), "OK lies outside the screen");
    QCOMPARE(scrolled, scrolls);
    QVERIFY2(expected > 0 && std::abs(ink - expected) <= expected / 10,
             qPrintable(QStringLiteral("ink %1, text's %2").arg(ink).arg(expected)));
  }

  // The text can be copied as a stock box's is: Ctrl+C alone copies all of it, and so does a
  // selection of all of it (Ctrl+A, or the mouse from its first letter to past its last), full
  // stop included; a selection of part of it (the mouse over half the first line) copies that
  // part. The text is a name long enough to wrap over several lines.
  void theReportTextIsCopied_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("all");  // all of the text copied, or a part of it from its start
    QTest::newRow("Ctrl+C") << "keys" << true;
    QTest::newRow("Ctrl+A, Ctrl+C") << "select all" << true;
    QTest::newRow("mouse over all, Ctrl+C") << "mouse" << true;
    QTest::newRow("mouse over a part, Ctrl+C") << "mouse" << false;
  }

  void theReportTextIsCopied() {
    QFETCH(QString, way);
    QFETCH(bool, all);
    const QString name = QStringLiteral("/tmp/") + QString(150, u'n') + QStringLiteral(" x.jpg");
    QGuiApplication::clipboard()->clear();
    QString shown;
    bool active = false;
    WithReportBox(name, [&](QMessageBox& found) {
      shown = found.text();
      active = found.isActiveWindow();
      if (way == QStringLiteral("select all")) {
        QTest::keyClick(&found, Qt::Key_A, Qt::ControlModifier);
      } else if (way == QStringLiteral("mouse")) {
        auto* text = found.findChild<QWidget*>(QStringLiteral("ReportText"));
        auto* area = qobject_cast<QAbstractScrollArea*>(text);
        QWidget* surface = area ? area->viewport() : text;
        if (surface) {
          const QPoint last = all ? QPoint(surface->width() - 1, surface->height() - 1)
                                  : QPoint(surface->width() / 2, 1);
          QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(0, 1));
          QTest::mouseMove(surface, last);
          QTest::mouseRelease(surface, Qt::LeftButton, {}, last);
        }
      }
      QTest::keyClick(&found, Qt::Key_C, Qt::ControlModifier);
      found.button(QMessageBox::Ok)->click();
    });
    QCOMPARE(shown, QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(name));
    QVERIFY(active);
    const QString copied = QGuiApplication::clipboard()->text();
    if (all) {
      QCOMPARE(copied, shown);
    } else {
      QVERIFY2(!copied.isEmpty() && copied.size() < shown.size() / 2 && shown.startsWith(copied),
               qPrintable(copied));
    }
  }
};

QTEST_MAIN(GuardTest)
#include "GuardTest.moc"
