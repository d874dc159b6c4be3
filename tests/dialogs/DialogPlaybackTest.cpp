// The preview, stepping and timed playback of the conversion dialogs.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>

#include "DialogTestSupport.h"
#include "messages/Messages.h"

namespace {

// A run at Slow + Low, 1000 ms a frame: long enough that the real timer stays out of a test that
// ticks by hand, here ticks times.
void StartSlowRun(TConvDialog& d, int ticks = 0) {
  Click(d, "CheckBoxSlow");
  Click(d, "ButtonLow");
  for (int i = 0; i < ticks; ++i) Tick(d);
}

}  // namespace

class DialogPlaybackTest : public QObject {
  Q_OBJECT

 private slots:
  void previewHoldsTheFrame_data();
  void previewHoldsTheFrame();
  void stepBackTop_data();
  void stepBackTop();
  void showRule_data();
  void showRule();
  void tickedRunShowsEveryFrameOnce_data();
  void tickedRunShowsEveryFrameOnce();
  void realRunAtHigh();
  void slowIsReadAtThePress_data();
  void slowIsReadAtThePress();
  void sameSpeedKeepsTheCountOtherSpeedRestarts();
  void stepsDuringARunMoveIt();
  void tickLetsPendingEventsRunFirst();
  void missingTimerIsReported();
};

void DialogPlaybackTest::previewHoldsTheFrame_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<TSheetKind>("sheet");
  QTest::newRow("large 24-bit") << TDialogKind::Large << TSheetKind::Bits24;
  QTest::newRow("large 8-bit") << TDialogKind::Large << TSheetKind::Bits8;
  QTest::newRow("small 24-bit") << TDialogKind::Small << TSheetKind::Bits24;
  QTest::newRow("small 8-bit") << TDialogKind::Small << TSheetKind::Bits8;
}

void DialogPlaybackTest::previewHoldsTheFrame() {
  QFETCH(TDialogKind, kind);
  QFETCH(TSheetKind, sheet);
  TTestDialog shown(kind, sheet);
  const TSheetLayout& layout = LayoutOf(kind);

  const TBitmap& preview = PreviewOf(*shown.Dialog);
  QCOMPARE(preview.Width(), layout.FrameWidth);
  QCOMPARE(preview.Height(), layout.FrameHeight);
  const std::uint8_t* const pixels = preview.Bits();
  for (int index = 0; index < FrameCount; ++index) {
    CHECK_EMPTY(shown.Showing(index));
    CHECK_EMPTY(CompareWithSheet(PreviewOf(*shown.Dialog), shown.Sheet, layout, index));
    Click(*shown.Dialog, "ButtonStep");
  }
  QCOMPARE(PreviewOf(*shown.Dialog).Bits(), pixels);  // drawn into the same bitmap throughout
}

void DialogPlaybackTest::stepBackTop_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<int>("from");
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("to");
  for (TDialogKind kind : {TDialogKind::Large, TDialogKind::Small}) {
    const char* k = KindName(kind);
    QTest::addRow("%s step 0", k) << kind << 0 << "ButtonStep" << 1;
    QTest::addRow("%s step 14", k) << kind << 14 << "ButtonStep" << 15;
    QTest::addRow("%s step 15 wraps", k) << kind << 15 << "ButtonStep" << 0;
    QTest::addRow("%s back 15", k) << kind << 15 << "ButtonBack" << 14;
    QTest::addRow("%s back 1", k) << kind << 1 << "ButtonBack" << 0;
    QTest::addRow("%s back 0 wraps", k) << kind << 0 << "ButtonBack" << 15;
    QTest::addRow("%s top 9", k) << kind << 9 << "ButtonTop" << 0;
  }
}

void DialogPlaybackTest::stepBackTop() {
  QFETCH(TDialogKind, kind);
  QFETCH(int, from);
  QFETCH(QString, button);
  QFETCH(int, to);
  TTestDialog shown(kind, TSheetKind::Bits24, from);
  CHECK_EMPTY(shown.Showing(from));
  Click(*shown.Dialog, button);
  CHECK_EMPTY(shown.Showing(to));
  QVERIFY(!TimerOf(*shown.Dialog)->isActive());
}

void DialogPlaybackTest::showRule_data() {
  AddDialogKinds();
}

void DialogPlaybackTest::showRule() {
  QFETCH(TDialogKind, kind);
  TTestDialog shown(kind);
  TConvDialog& d = *shown.Dialog;
  CHECK_EMPTY(shown.Showing(0));
  Click(d, "ButtonStep");
  Click(d, "ButtonStep");
  CHECK_EMPTY(shown.Showing(2));

  // Shown again while visible, as the main window does on a second OK: nothing changes, not
  // even with a new sheet (the preview keeps the old frame until the next action).
  d.TakeSheet(TestSheet(kind, TSheetKind::Bits8));
  d.ShowInFront();
  QCoreApplication::processEvents();
  CHECK_EMPTY(shown.Showing(2));

  // From hidden it starts again on frame 0, of the new sheet.
  shown.Sheet = SheetOf(d);
  Click(d, "ButtonCancel");
  QVERIFY(d.isHidden());
  QCOMPARE(Counter(d), QString("2"));
  d.ShowInFront();
  CHECK_EMPTY(shown.Showing(0));

  // Minimising and restoring is no new show.
  Click(d, "ButtonStep");
  d.showMinimized();
  d.showNormal();
  QCoreApplication::processEvents();
  CHECK_EMPTY(shown.Showing(1));
}

void DialogPlaybackTest::tickedRunShowsEveryFrameOnce_data() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::addColumn<int>("hiddenAt");  // the frame shown when Cancel hides the dialog; -1: never
  for (TDialogKind kind : {TDialogKind::Large, TDialogKind::Small}) {
    QTest::addRow("%s", KindName(kind)) << kind << -1;
  }
  QTest::newRow("large, hidden at frame 2") << TDialogKind::Large << 2;
}

// The run's logic, with the ticks given by hand. Hidden, the run goes on unseen to its end.
void DialogPlaybackTest::tickedRunShowsEveryFrameOnce() {
  QFETCH(TDialogKind, kind);
  QFETCH(int, hiddenAt);
  TTestDialog shown(kind, TSheetKind::Bits24, 1);
  TConvDialog& d = *shown.Dialog;
  StartSlowRun(d);
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(TimerOf(d)->isActive());
  for (int index = 1; index < FrameCount; ++index) {
    Tick(d);
    CHECK_EMPTY(shown.Showing(index));
    QVERIFY(TimerOf(d)->isActive());
    if (index == hiddenAt) {
      Click(d, "ButtonCancel");
      QVERIFY(d.isHidden());
      QVERIFY(TimerOf(d)->isActive());
      QCOMPARE(Counter(d), QString::number(index));
    }
  }
  Tick(d);
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(!TimerOf(d)->isActive());
  QCOMPARE(d.isHidden(), hiddenAt >= 0);
}

// The one run in real time: High, 16 ticks of 125 ms.
void DialogPlaybackTest::realRunAtHigh() {
  TTestDialog shown(TDialogKind::Small, TSheetKind::Bits24, 1);
  TConvDialog& d = *shown.Dialog;
  QTimer* const timer = TimerOf(d);
  struct TTick {
    qint64 Ms;
    QString Counter;
    bool Active;
  };
  std::vector<TTick> ticks;
  QElapsedTimer clock;
  // Connected after the dialog's own handler, so it sees the state the tick left.
  connect(timer, &QTimer::timeout, this, [&] {
    ticks.push_back({clock.elapsed(), Counter(d), timer->isActive()});
  });

  constexpr int interval = 125;
  // Pressed 5 ms past a 25 ms step of the monotonic clock, where a coarse timer (the kind that
  // may fire 5 % early) rounds its ticks down to the step, some 5 ms early: then the checks
  // below see it unless the machine delays the tick as much. A precise timer is never early.
  // The clock starts once the timer runs.
  QElapsedTimer now;
  do {
    now.start();
  } while (now.msecsSinceReference() % 25 != 5);
  Click(d, "ButtonHigh");
  clock.start();
  CHECK_EMPTY(shown.Showing(0));
  QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 60 * FrameCount * interval);
  QTest::qWait(2 * interval);  // no tick after the last

  QCOMPARE(int(ticks.size()), FrameCount);
  for (int i = 0; i < FrameCount; ++i) {
    QCOMPARE(ticks[i].Counter, QString::number((i + 1) % FrameCount));
    QCOMPARE(ticks[i].Active, i + 1 < FrameCount);
    // Tick k is due k intervals after the press, and is never early (a millisecond for the
    // clock's rounding); late only as far as a busy machine makes it.
    const qint64 due = interval * (i + 1);
    const qint64 gap = ticks[i].Ms - (i ? ticks[i - 1].Ms : 0);
    QVERIFY2(ticks[i].Ms >= due - 1 && gap <= 3 * interval,
             qPrintable(QString("tick %1 at %2 ms, %3 ms after the previous one")
                            .arg(i + 1)
                            .arg(ticks[i].Ms)
                            .arg(gap)));
  }
  // The run lasts 16 intervals within 2 %: a late tick does not push the later ones back.
  QVERIFY2(std::abs(ticks.back().Ms - FrameCount * interval) <= FrameCount * interval / 50,
           qPrintable(QString("the run lasted %1 ms").arg(ticks.back().Ms)));
  CHECK_EMPTY(shown.Showing(0));
}

void DialogPlaybackTest::slowIsReadAtThePress_data() {
  QTest::addColumn<bool>("slow");
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("interval");
  QTest::newRow("High") << false << "ButtonHigh" << 125;
  QTest::newRow("Low") << false << "ButtonLow" << 250;
  QTest::newRow("High Slow") << true << "ButtonHigh" << 500;
  QTest::newRow("Low Slow") << true << "ButtonLow" << 1000;
}

void DialogPlaybackTest::slowIsReadAtThePress() {
  QFETCH(bool, slow);
  QFETCH(QString, button);
  QFETCH(int, interval);
  TTestDialog shown(TDialogKind::Large);
  TConvDialog& d = *shown.Dialog;
  QTimer* const timer = TimerOf(d);
  if (slow) Click(d, "CheckBoxSlow");
  Click(d, button);
  QCOMPARE(timer->interval(), interval);
  QVERIFY(timer->isActive());

  // Ticking the box during the run changes nothing; the next press reads it.
  Click(d, "CheckBoxSlow");
  QCOMPARE(Control<QCheckBox>(d, "CheckBoxSlow")->isChecked(), !slow);
  QCOMPARE(timer->interval(), interval);
  Tick(d);
  CHECK_EMPTY(shown.Showing(1));
  QCOMPARE(timer->interval(), interval);
  Click(d, button);
  QCOMPARE(timer->interval(), slow ? interval / 4 : interval * 4);
  CHECK_EMPTY(shown.Showing(0));
}

void DialogPlaybackTest::sameSpeedKeepsTheCountOtherSpeedRestarts() {
  TTestDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  QTimer* const timer = TimerOf(d);
  StartSlowRun(d);  // 1000 ms
  QVERIFY(timer->remainingTime() > 800);
  QTest::qWait(400);
  Click(d, "ButtonStep");
  CHECK_EMPTY(shown.Showing(1));
  QVERIFY(timer->isActive());

  // Low again: back to frame 0, and the tick is still due when it was.
  Click(d, "ButtonLow");
  CHECK_EMPTY(shown.Showing(0));
  const int kept = timer->remainingTime();
  QVERIFY2(kept >= 0 && kept <= 700, qPrintable(QString("%1 ms left").arg(kept)));

  // High: a new interval counts from the press.
  Click(d, "ButtonHigh");
  CHECK_EMPTY(shown.Showing(0));
  QCOMPARE(timer->interval(), 500);
  QVERIFY2(timer->remainingTime() >= 400,
           qPrintable(QString("%1 ms left").arg(timer->remainingTime())));

  // A stopped timer started with the interval it already has counts from the press too.
  timer->stop();
  QTest::qWait(200);
  Click(d, "ButtonHigh");
  QVERIFY(timer->isActive());
  QVERIFY(timer->remainingTime() >= 400);
}

void DialogPlaybackTest::stepsDuringARunMoveIt() {
  TTestDialog shown(TDialogKind::Large);
  TConvDialog& d = *shown.Dialog;
  QTimer* const timer = TimerOf(d);
  StartSlowRun(d, 3);
  CHECK_EMPTY(shown.Showing(3));

  Click(d, "ButtonBack");
  CHECK_EMPTY(shown.Showing(2));
  QVERIFY(timer->isActive());
  Tick(d);
  CHECK_EMPTY(shown.Showing(3));

  Click(d, "ButtonStep");
  Click(d, "ButtonStep");
  CHECK_EMPTY(shown.Showing(5));
  QVERIFY(timer->isActive());

  // The run goes on from there and still ends after frame 15.
  for (int index = 6; index < FrameCount; ++index) Tick(d);
  CHECK_EMPTY(shown.Showing(15));
  QVERIFY(timer->isActive());
  Tick(d);
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(!timer->isActive());

  // Top during a run does not stop it either.
  Click(d, "ButtonLow");
  Tick(d);
  Click(d, "ButtonTop");
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(timer->isActive());
}

void DialogPlaybackTest::tickLetsPendingEventsRunFirst() {
  TTestDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  StartSlowRun(d, 5);
  CHECK_EMPTY(shown.Showing(5));
  // A press waiting in the queue runs inside the tick, before the tick advances.
  QMetaObject::invokeMethod(Control<QPushButton>(d, "ButtonBack"), &QPushButton::click,
                            Qt::QueuedConnection);
  Tick(d);
  CHECK_EMPTY(shown.Showing(5));
}

void DialogPlaybackTest::missingTimerIsReported() {
  TTestDialog shown(TDialogKind::Small, TSheetKind::Bits24, 2);

  // A timer that belongs to a thread other than the dialog's cannot be started from here,
  // as when the system has no timer to give.
  QThread elsewhere;
  QTimer* const timer = TimerOf(*shown.Dialog);
  timer->setParent(nullptr);
  timer->moveToThread(&elsewhere);
  QString frameAtReport;
  TReportCapture capture([&] { frameAtReport = shown.Showing(0); });
  Click(*shown.Dialog, "ButtonHigh");

  QCOMPARE(int(capture.Reports.size()), 1);
  QCOMPARE(capture.Reports[0].Text, U(ReportText(MessageText(msg::NoTimers)).c_str()));
  QVERIFY2(frameAtReport.isEmpty(), qPrintable(frameAtReport));  // frame 0 drawn first
  QVERIFY(!timer->isActive());
  QTest::qWait(200);
  CHECK_EMPTY(shown.Showing(0));  // no playback runs
  // The dialog goes first, as it still points at its timer. The timer was never started, so
  // nothing of it lives in the other thread.
  shown.Dialog.reset();
  delete timer;
}

QTEST_MAIN(DialogPlaybackTest)
#include "DialogPlaybackTest.moc"
