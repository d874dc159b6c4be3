// Failures thrown from clicks, timer ticks and show handlers reach the one error report, and
// the program runs on.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <new>
#include <stdexcept>
#include <vector>

#include "messages/Messages.h"
#include "ui/Guard.h"

namespace {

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
};

QTEST_MAIN(GuardTest)
#include "GuardTest.moc"
