// Failures thrown from clicks, timer ticks and show handlers reach the one error report, and
// the program runs on.
#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>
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
  // box is wide wraps within the box, HTML is not read. What the box shows is taken from its
  // picture: beside the icon and above the buttons it has the ink of the text in one line.
  void theReportShowsItsWholeTextAsItIs_data() {
    QTest::addColumn<QString>("name");
    QImage black(120, 120, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString picture = pictures_.filePath(QStringLiteral("black.png"));
    QVERIFY(black.save(picture));
    QTest::newRow("short name") << QStringLiteral("/tmp/x.jpg");
    QTest::newRow("name longer than the screen")
        << QStringLiteral("/tmp/") + QString(240, u'a') + QStringLiteral(".jpg");
    QString path;
    for (int i = 0; i < 8; ++i) path += u'/' + QString(70, QChar(u'b' + i));
    QTest::newRow("long path") << path + QStringLiteral("/sheet.jpg");
    QTest::newRow("HTML in a name")
        << QStringLiteral("/tmp/<font size=7><b>W</b></font><img src=\"%1\">.jpg").arg(picture);
  }

  void theReportShowsItsWholeTextAsItIs() {
    QFETCH(QString, name);
    const QString text = QString::fromUtf8("ﾌｧｲﾙ %1 は開けません.").arg(name);
    SetReportSink({});
    QWidget window;
    window.show();
    QPushButton* button = new QPushButton("OK", &window);
    ConnectGuarded(button, &QPushButton::clicked, button,
                   [&] { throw EKinoqError(msg::FileOpen, {name.toStdString()}); });

    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QRect box, screen;
    int ink = 0, expected = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* found = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!found) return;
      poll.stop();
      shown = found->text();
      format = found->textFormat();
      box = found->frameGeometry();
      screen = found->screen()->availableGeometry();
      QRegion text(found->rect());
      for (const QWidget* other :
           {static_cast<QWidget*>(found->findChild<QLabel*>("qt_msgboxex_icon_label")),
            static_cast<QWidget*>(found->findChild<QDialogButtonBox*>())}) {
        if (other) text -= other->geometry();
      }
      ink = InkIn(found->grab().toImage(), text);
      expected = InkOfLine(found->text(), *found);
      found->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    button->click();

    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(box.width() <= screen.width() && box.height() <= screen.height(),
             qPrintable(QStringLiteral("box %1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY2(expected > 0 && std::abs(ink - expected) <= expected / 10,
             qPrintable(QStringLiteral("ink %1, text's %2").arg(ink).arg(expected)));
  }
};

QTEST_MAIN(GuardTest)
#include "GuardTest.moc"
