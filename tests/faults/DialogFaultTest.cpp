// The convert button on a disk that stops taking bytes: the report, the folder afterwards (the
// earlier export untouched, no temporary file) and a dialog that works on.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <sys/resource.h>

#include "DialogTestSupport.h"
#include "Messages.h"
#include "picture/FrameFile.h"

namespace {

// Every file of folder, hidden ones included, with its bytes.
QMap<QString, QByteArray> Listing(const QString& folder) {
  QMap<QString, QByteArray> files;
  const QDir dir(folder);
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    QFile file(dir.filePath(name));
    files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  return files;
}

QByteArray FrameFileBytes(const TBitmap& sheet, const TSheetLayout& layout, int number) {
  const auto bytes =
      EncodeFrameFile(ExpectedFrame(sheet, layout, number - 1, TPixelFormat::pf24bit));
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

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
  QTemporaryDir temp;
  const auto dialog = MakeDialog(TDialogKind::Small);
  const TSheetLayout& layout = dialog->Layout;
  const TBitmap first = MakeSheet(TDialogKind::Small, TSheetKind::Bits24);
  const TBitmap second = MakeSheet(TDialogKind::Small, TSheetKind::Bits8);
  QVERIFY(FrameFileBytes(first, layout, 1) != FrameFileBytes(second, layout, 1));
  dialog->OutputFolder = temp.path().toStdString();
  dialog->InImage->SetPicture(first);
  dialog->show();
  TReportCapture reports;
  dialog->ButtonConv->click();
  QVERIFY(reports.Reports.empty());
  const QMap<QString, QByteArray> earlier = Listing(temp.path());
  QCOMPARE(earlier.size(), 16);

  // Each frame file has 46,710 bytes; none may now grow beyond 20,000.
  dialog->InImage->SetPicture(second);
  {
    TFileSizeLimit limit(20'000);
    QVERIFY(limit.Active());
    dialog->ButtonConv->click();
  }
  QCOMPARE(int(reports.Reports.size()), 1);
  QCOMPARE(reports.Reports[0].Text, QString::fromStdString(ReportText(msg::WriteError)));
  QVERIFY(Listing(temp.path()) == earlier);
  QCOMPARE(dialog->windowTitle(), U("変換ダイアログ"));
  for (const QPushButton* button : ExportOrderButtons(*dialog)) QVERIFY(button->isEnabled());

  // The disk takes bytes again: the same dialog replaces all sixteen files.
  dialog->ButtonConv->click();
  QCOMPARE(int(reports.Reports.size()), 1);
  const QMap<QString, QByteArray> after = Listing(temp.path());
  QCOMPARE(after.size(), 16);
  for (int number = 1; number <= FrameCount; ++number) {
    QVERIFY(after[QString::fromStdString(FrameFileName(number))] ==
            FrameFileBytes(second, layout, number));
  }
}

QTEST_MAIN(DialogFaultTest)
#include "DialogFaultTest.moc"
