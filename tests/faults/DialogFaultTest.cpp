// The convert button on a disk that stops taking bytes: the report, the folder afterwards (the
// earlier export untouched, no temporary file) and a dialog that works on.
#include <QTest>
#include <csignal>

#include <sys/resource.h>

#include "DialogTestSupport.h"
#include "FrameFiles.h"
#include "TestFolder.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"

namespace {

// While it lives, no file of this process may grow beyond the given size; a write past it
// fails with EFBIG instead of killing the process.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;  // only the soft limit, so that it can be raised again
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool Active() const { return active_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool active_ = false;
};

}  // namespace

class DialogFaultTest : public QObject {
  Q_OBJECT

 private slots:
  void writeErrorKeepsEarlierExportAndDialogWorksOn();
};

void DialogFaultTest::writeErrorKeepsEarlierExportAndDialogWorksOn() {
  TTestFolder temp;
  const auto dialog = MakeDialog(TDialogKind::Small);
  const TSheetLayout& layout = dialog->Layout;
  const TBitmap first = MakeSheet(TDialogKind::Small, TSheetKind::Bits24);
  const TBitmap second = MakeSheet(TDialogKind::Small, TSheetKind::Bits8);
  const std::vector<TBytes> secondFiles = ExpectedFrameFiles(second, layout);
  QVERIFY(ExpectedFrameFiles(first, layout)[0] != secondFiles[0]);
  dialog->OutputFolder = temp.Path();
  dialog->InImage->SetPicture(first);
  dialog->show();
  TReportCapture reports;
  dialog->ButtonConv->click();
  QVERIFY(reports.Reports.empty());
  const TListing earlier = ListFolder(temp.Path());
  QCOMPARE(earlier.size(), 16u);

  // Each frame file has 46,710 bytes; none may now grow beyond 20,000.
  dialog->InImage->SetPicture(second);
  {
    TFileSizeLimit limit(20'000);
    QVERIFY(limit.Active());
    dialog->ButtonConv->click();
  }
  QCOMPARE(int(reports.Reports.size()), 1);
  QCOMPARE(reports.Reports[0].Text,
           QString::fromStdString(ReportText(MessageText(msg::WriteError))));
  QVERIFY(ListFolder(temp.Path()) == earlier);
  QCOMPARE(dialog->windowTitle(), U("変換ダイアログ"));
  for (const QPushButton* button : ExportOrderButtons(*dialog)) QVERIFY(button->isEnabled());

  // The disk takes bytes again: the same dialog replaces all sixteen files.
  dialog->ButtonConv->click();
  QCOMPARE(int(reports.Reports.size()), 1);
  TListing expected;
  for (int number = 1; number <= FrameCount; ++number) {
    expected[FrameFileName(number)] = secondFiles[number - 1];
  }
  QVERIFY(ListFolder(temp.Path()) == expected);
}

QTEST_MAIN(DialogFaultTest)
#include "DialogFaultTest.moc"
