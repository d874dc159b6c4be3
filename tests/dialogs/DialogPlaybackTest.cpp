// The preview, stepping and timed playback of the conversion dialogs.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <cstdlib>

#include "DialogTestSupport.h"
#include "messages/Messages.h"

namespace {

// A dialog holding a sheet, shown (so showing frame 0).
struct TShownDialog {
  explicit TShownDialog(TDialogKind kind, TSheetKind sheetKind = TSheetKind::Bits24)
      : Dialog(MakeDialog(kind)), Sheet(MakeSheet(kind, sheetKind)) {
    Dialog->InImage->SetPicture(Sheet);
    Dialog->show();
  }
  ~TShownDialog() { Dialog->Timer1->stop(); }

  // Whether the preview shows frame index, and the counter the index.
  QString Showing(int index) const {
    if (Dialog->FrameIndex != index) {
      return QString("FrameIndex %1, expected %2").arg(Dialog->FrameIndex).arg(index);
    }
    if (Dialog->StaticText1->text() != QString::number(index)) {
      return "counter shows " + Dialog->StaticText1->text();
    }
    return PreviewHolds(index);
  }
  QString PreviewHolds(int index) const {
    const TBitmap& preview = Dialog->OutImage->Picture();
    if (preview.PixelFormat() != TPixelFormat::pf32bit) return "preview not in display format";
    if (!SamePixels(preview, ExpectedFrame(Sheet, Dialog->Layout, index, TPixelFormat::pf32bit))) {
      return QString("preview is not frame %1").arg(index);
    }
    return {};
  }

  std::unique_ptr<TConvDialog> Dialog;
  TBitmap Sheet;
};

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
  void realRunAtHighSlow();
  void slowIsReadAtThePress_data();
  void slowIsReadAtThePress();
  void sameSpeedKeepsTheCountOtherSpeedRestarts();
  void stepsDuringARunMoveIt();
  void tickLetsPendingEventsRunFirst();
  void hiddenRunFinishesUnseen();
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
  TShownDialog shown(kind, sheet);
  const TSheetLayout& expectedLayout = kind == TDialogKind::Large ? LargeLayout : SmallLayout;
  QCOMPARE(&shown.Dialog->Layout, &expectedLayout);

  const TBitmap& preview = shown.Dialog->OutImage->Picture();
  QCOMPARE(preview.Width(), expectedLayout.FrameWidth);
  QCOMPARE(preview.Height(), expectedLayout.FrameHeight);
  const TBitmap* const bitmap = &preview;
  for (int index = 0; index < FrameCount; ++index) {
    CHECK_EMPTY(shown.Showing(index));
    const QString problem = CompareWithSheet(preview, shown.Sheet, expectedLayout, index);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    shown.Dialog->ButtonStep->click();
  }
  QCOMPARE(&shown.Dialog->OutImage->Picture(), bitmap);  // the same bitmap throughout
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
  TShownDialog shown(kind);
  for (int i = 0; i < from; ++i) shown.Dialog->ButtonStep->click();
  CHECK_EMPTY(shown.Showing(from));
  shown.Dialog->findChild<QPushButton*>(button)->click();
  CHECK_EMPTY(shown.Showing(to));
  QVERIFY(!shown.Dialog->Timer1->isActive());
}

void DialogPlaybackTest::showRule_data() {
  AddDialogKinds();
}

void DialogPlaybackTest::showRule() {
  QFETCH(TDialogKind, kind);
  TShownDialog shown(kind);
  TConvDialog& d = *shown.Dialog;
  CHECK_EMPTY(shown.Showing(0));
  d.ButtonStep->click();
  d.ButtonStep->click();
  CHECK_EMPTY(shown.Showing(2));

  // Shown again while visible, as the main window does on a second OK: nothing changes, not
  // even with a new sheet (the preview keeps the old frame until the next action).
  d.InImage->SetPicture(MakeSheet(kind, TSheetKind::Bits8));
  d.show();
  d.raise();
  d.activateWindow();
  QCoreApplication::processEvents();
  CHECK_EMPTY(shown.Showing(2));

  // From hidden it starts again on frame 0, of the new sheet.
  shown.Sheet = d.InImage->Picture();
  d.ButtonCancel->click();
  QVERIFY(d.isHidden());
  QCOMPARE(d.FrameIndex, 2);
  d.show();
  CHECK_EMPTY(shown.Showing(0));

  // Minimising and restoring is no new show.
  d.ButtonStep->click();
  d.showMinimized();
  d.showNormal();
  QCoreApplication::processEvents();
  CHECK_EMPTY(shown.Showing(1));
}

void DialogPlaybackTest::tickedRunShowsEveryFrameOnce_data() {
  AddDialogKinds();
}

// The run's logic, with the ticks given by hand: a slow interval keeps the real timer out.
void DialogPlaybackTest::tickedRunShowsEveryFrameOnce() {
  QFETCH(TDialogKind, kind);
  TShownDialog shown(kind);
  TConvDialog& d = *shown.Dialog;
  d.ButtonStep->click();
  d.CheckBoxSlow->setChecked(true);
  d.ButtonLowClick();
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(d.Timer1->isActive());
  for (int index = 1; index < FrameCount; ++index) {
    d.Timer1Timer();
    CHECK_EMPTY(shown.Showing(index));
    QVERIFY(d.Timer1->isActive());
  }
  d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(!d.Timer1->isActive());
}

// The one run in real time: High with Slow, 16 ticks of 500 ms.
void DialogPlaybackTest::realRunAtHighSlow() {
  TShownDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  struct TTick {
    qint64 Ms;
    int Index;
    bool Active;
  };
  std::vector<TTick> ticks;
  QElapsedTimer clock;
  // Connected after the dialog's own handler, so it sees the state the tick left.
  connect(d.Timer1, &QTimer::timeout, this, [&] {
    ticks.push_back({clock.elapsed(), d.FrameIndex, d.Timer1->isActive()});
  });

  d.ButtonStep->click();
  d.CheckBoxSlow->setChecked(true);
  clock.start();
  d.ButtonHigh->click();
  CHECK_EMPTY(shown.Showing(0));
  constexpr int interval = 500;
  QCOMPARE(d.Timer1->interval(), interval);
  QTRY_VERIFY_WITH_TIMEOUT(!d.Timer1->isActive(), 60000);
  QTest::qWait(600);  // no tick after the last

  QCOMPARE(int(ticks.size()), FrameCount);
  for (int i = 0; i < FrameCount; ++i) {
    const int expected = (i + 1) % FrameCount;
    QCOMPARE(ticks[i].Index, expected);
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
  // The run lasts 16 intervals within 1 %: a late tick does not push the later ones back.
  QVERIFY2(std::abs(ticks.back().Ms - FrameCount * interval) <= FrameCount * interval / 100,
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
  TShownDialog shown(TDialogKind::Large);
  TConvDialog& d = *shown.Dialog;
  d.CheckBoxSlow->setChecked(slow);
  d.findChild<QPushButton*>(button)->click();
  QCOMPARE(d.Timer1->interval(), interval);
  QVERIFY(d.Timer1->isActive());

  // Ticking the box during the run changes nothing; the next press reads it.
  d.CheckBoxSlow->setChecked(!slow);
  QCOMPARE(d.Timer1->interval(), interval);
  d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(1));
  QCOMPARE(d.Timer1->interval(), interval);
  d.findChild<QPushButton*>(button)->click();
  QCOMPARE(d.Timer1->interval(), slow ? interval / 4 : interval * 4);
  CHECK_EMPTY(shown.Showing(0));
}

void DialogPlaybackTest::sameSpeedKeepsTheCountOtherSpeedRestarts() {
  TShownDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  d.CheckBoxSlow->setChecked(true);
  d.ButtonLow->click();  // 1000 ms
  QVERIFY(d.Timer1->remainingTime() > 800);
  QTest::qWait(400);
  d.ButtonStep->click();
  CHECK_EMPTY(shown.Showing(1));
  QVERIFY(d.Timer1->isActive());

  // Low again: back to frame 0, and the tick is still due when it was.
  d.ButtonLow->click();
  CHECK_EMPTY(shown.Showing(0));
  const int kept = d.Timer1->remainingTime();
  QVERIFY2(kept >= 0 && kept <= 700, qPrintable(QString("%1 ms left").arg(kept)));

  // High: a new interval counts from the press.
  d.ButtonHigh->click();
  CHECK_EMPTY(shown.Showing(0));
  QCOMPARE(d.Timer1->interval(), 500);
  QVERIFY2(d.Timer1->remainingTime() >= 400,
           qPrintable(QString("%1 ms left").arg(d.Timer1->remainingTime())));

  // A stopped timer started with the interval it already has counts from the press too.
  d.Timer1->stop();
  QTest::qWait(200);
  d.ButtonHigh->click();
  QVERIFY(d.Timer1->isActive());
  QVERIFY(d.Timer1->remainingTime() >= 400);
}

void DialogPlaybackTest::stepsDuringARunMoveIt() {
  TShownDialog shown(TDialogKind::Large);
  TConvDialog& d = *shown.Dialog;
  d.CheckBoxSlow->setChecked(true);
  d.ButtonLow->click();
  for (int i = 0; i < 3; ++i) d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(3));

  d.ButtonBack->click();
  CHECK_EMPTY(shown.Showing(2));
  QVERIFY(d.Timer1->isActive());
  d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(3));

  d.ButtonStep->click();
  d.ButtonStep->click();
  CHECK_EMPTY(shown.Showing(5));
  QVERIFY(d.Timer1->isActive());

  // The run goes on from there and still ends after frame 15.
  for (int index = 6; index < FrameCount; ++index) d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(15));
  QVERIFY(d.Timer1->isActive());
  d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(!d.Timer1->isActive());

  // Top during a run does not stop it either.
  d.ButtonLow->click();
  d.Timer1Timer();
  d.ButtonTop->click();
  CHECK_EMPTY(shown.Showing(0));
  QVERIFY(d.Timer1->isActive());
}

void DialogPlaybackTest::tickLetsPendingEventsRunFirst() {
  TShownDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  d.CheckBoxSlow->setChecked(true);
  d.ButtonLow->click();
  for (int i = 0; i < 5; ++i) d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(5));
  // A press waiting in the queue runs inside the tick, before the tick advances.
  QMetaObject::invokeMethod(d.ButtonBack, &QPushButton::click, Qt::QueuedConnection);
  d.Timer1Timer();
  CHECK_EMPTY(shown.Showing(5));
}

// Ticked by hand, as in tickedRunShowsEveryFrameOnce; realRunAtHighSlow is the one run in real
// time.
void DialogPlaybackTest::hiddenRunFinishesUnseen() {
  TShownDialog shown(TDialogKind::Large);
  TConvDialog& d = *shown.Dialog;
  d.CheckBoxSlow->setChecked(true);
  d.ButtonLow->click();
  d.Timer1Timer();
  d.Timer1Timer();
  d.ButtonCancel->click();
  QVERIFY(d.isHidden());
  QVERIFY(d.Timer1->isActive());
  QCOMPARE(d.FrameIndex, 2);

  for (int index = 3; index < FrameCount; ++index) {
    d.Timer1Timer();
    QCOMPARE(d.FrameIndex, index);
    QVERIFY(d.Timer1->isActive());
  }
  d.Timer1Timer();
  QVERIFY(!d.Timer1->isActive());
  QVERIFY(d.isHidden());
  CHECK_EMPTY(shown.Showing(0));
}

void DialogPlaybackTest::missingTimerIsReported() {
  TShownDialog shown(TDialogKind::Small);
  TConvDialog& d = *shown.Dialog;
  d.ButtonStep->click();
  d.ButtonStep->click();

  // A timer that belongs to a thread other than the dialog's cannot be started from here,
  // as when the system has no timer to give.
  QThread elsewhere;
  QTimer* const timer = d.Timer1;
  timer->setParent(nullptr);
  timer->moveToThread(&elsewhere);
  QString frameAtReport;
  TReportCapture capture([&] { frameAtReport = shown.Showing(0); });
  d.ButtonHigh->click();

  QCOMPARE(int(capture.Reports.size()), 1);
  QCOMPARE(capture.Reports[0].Text, U(ReportText(MessageText(msg::NoTimers)).c_str()));
  QVERIFY2(frameAtReport.isEmpty(), qPrintable(frameAtReport));  // frame 0 drawn first
  QVERIFY(!timer->isActive());
  QTest::qWait(200);
  CHECK_EMPTY(shown.Showing(0));  // no playback runs
  delete timer;                   // never started, so nothing of it lives in the other thread
  d.Timer1 = new QTimer(&d);
}

QTEST_MAIN(DialogPlaybackTest)
#include "DialogPlaybackTest.moc"
