// Exports that fail in a conversion dialog, one table: the report, what the folder holds
// afterwards, and a dialog that works on and exports once the fault is gone.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Child.h"
#include "DialogTestSupport.h"
#include "TestFolder.h"
#include "encoders/FrameEncode.h"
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
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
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

// While it lives, the process's address space may grow by no more than the given size (ulimit -v,
// the soft limit only, so that it can be raised again).
class TAddressSpaceLimit {
 public:
  explicit TAddressSpaceLimit(rlim_t room) {
    getrlimit(RLIMIT_AS, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = rlim_t(StatusKiB("VmSize:")) * 1024 + room;
    active_ = setrlimit(RLIMIT_AS, &limit) == 0;
  }
  TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
  TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;
  ~TAddressSpaceLimit() { setrlimit(RLIMIT_AS, &previous_); }
  bool Active() const { return active_; }

 private:
  rlimit previous_{};
  bool active_ = false;
};

enum class TFault {
  MissingFolder,  // the folder "nofolder" does not exist until the fault is lifted
  NameTaken,      // a folder has the name of frame file 05
  DiskFull,       // no file may grow beyond 20,000 bytes (a frame file has 46,710)
  AddressSpace,   // the address space may grow by 16 MB: half of that is less than the sheet
                  // (3.8 MB) and its GIF's export (12 MB) need
  PlantedLink,    // the folder is shared (sticky, anyone may write, as /tmp) and another user
                  // has put a link in the name of frame file 03, to a file elsewhere
};

constexpr int kStartFrame = 3;

struct TFaultCase {
  const char* Name;
  TDialogKind Kind;
  TSheetKind Sheet;
  TFault Fault;
  bool Animation;       // the menu's GIF to Target instead of the convert button into Target
  const char* Target;   // under the test folder
  const char* Failing;  // the path the report names, under the test folder; null: a write error
                        // (or the memory's refusal)
  int Written;          // frame files written before the failure
  int Preview;          // the frame the preview holds at the report
};

// clang-format off
const TFaultCase Cases[] = {
  // name                               kind                sheet               fault                  animation  target                 failing                 written preview
  {"missing folder",                    TDialogKind::Large, TSheetKind::Bits24, TFault::MissingFolder, false,     "nofolder",            "nofolder/Kinoq01.bmp", 0,      0},
  {"missing folder, trailing slash",    TDialogKind::Small, TSheetKind::Bits24, TFault::MissingFolder, false,     "nofolder/",           "nofolder/Kinoq01.bmp", 0,      0},
  {"file 05's name taken by a folder",  TDialogKind::Small, TSheetKind::Bits8,  TFault::NameTaken,     false,     "",                    "Kinoq05.bmp",          4,      4},
  {"disk full",                         TDialogKind::Small, TSheetKind::Bits8,  TFault::DiskFull,      false,     "",                    nullptr,                0,      0},
  {"animation into a missing folder",   TDialogKind::Small, TSheetKind::Bits24, TFault::MissingFolder, true,      "nofolder/Kinoq.gif",  "nofolder/Kinoq.gif",   0,      15},
  {"animation beyond the memory limit", TDialogKind::Large, TSheetKind::Bits24, TFault::AddressSpace,  true,      "Kinoq.gif",           nullptr,                0,      kStartFrame},
  {"another user's link as file 03",    TDialogKind::Small, TSheetKind::Bits24, TFault::PlantedLink,   false,     "",                    "Kinoq03.bmp",          2,      2},
};
// clang-format on

QString Under(const TTestFolder& folder, const char* path) {
  return *path ? QPath(folder, QString::fromUtf8(path)) : QPath(folder);
}

// The export the row fails in: the convert button, or the menu's GIF saved to path.
void Export(const TConvDialog& dialog, const TFaultCase& c, const QString& path) {
  if (!c.Animation) {
    Click(dialog, "ButtonConv");
    return;
  }
  Control<QAction>(*Control<QMenu>(dialog, "ExportMenu1"), "SaveGifAction")->trigger();
  auto* save = Control<QFileDialog>(dialog, "SaveDialog1");
  save->selectFile(path);
  static_cast<QDialog*>(save)->accept();  // QFileDialog::accept, as its Save button calls it
  // The answered dialog goes, as the event loop would remove it, before the next opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What is wrong with the export that folder holds: the sixteen frame files of the sheet and
// nothing else; empty when nothing.
QString CheckWholeExport(const QString& folder, const TTestDialog& d) {
  const QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  QStringList expected;
  for (int number = 1; number <= FrameCount; ++number) expected << ExpectedFileName(number);
  if (names != expected) return "the folder holds " + names.join(", ");
  for (int number = 1; number <= FrameCount; ++number) {
    if (QString problem = CheckFrameFile(folder, number, d.Sheet, d.Layout); !problem.isEmpty()) {
      return problem;
    }
  }
  return {};
}

}  // namespace

class DialogFaultTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogWorksOnAfterAFault_data();
  void dialogWorksOnAfterAFault();
};

void DialogFaultTest::dialogWorksOnAfterAFault_data() {
  QTest::addColumn<int>("row");
  for (int row = 0; row < int(std::size(Cases)); ++row) QTest::newRow(Cases[row].Name) << row;
}

void DialogFaultTest::dialogWorksOnAfterAFault() {
  QFETCH(int, row);
  const TFaultCase& c = Cases[row];
  TTestFolder temp;
  const QString target = Under(temp, c.Target);
  TTestDialog d(c.Kind, c.Sheet, kStartFrame);
  d.Dialog->SetOutputFolder(c.Animation ? temp.Path() : target.toStdString());
  QString stateAtReport;
  TReportCapture reports([&] { stateAtReport = d.Usable(kStartFrame); });

  std::optional<TFileSizeLimit> limit;
  std::optional<TAddressSpaceLimit> space;
  TTestFolder elsewhere;
  const std::string planted = temp / ExpectedFileName(3).toStdString(),
                    linked = elsewhere / "notes.txt";
  switch (c.Fault) {
    case TFault::MissingFolder:
      break;
    case TFault::AddressSpace:
#ifdef KINOQ_SANITIZED
      QSKIP("the sanitizer's allocator ends the process when the address space runs out");
#endif
      space.emplace(16 << 20);
      QVERIFY(space->Active());
      break;
    case TFault::NameTaken:
      QVERIFY(QDir(QPath(temp)).mkdir(ExpectedFileName(5)));
      break;
    case TFault::PlantedLink:
      if (::geteuid() != 0) QSKIP("only root can give a link to another user");
      WriteFileBytes(linked, {1, 2, 3});
      QCOMPARE(::chmod(temp.Path().c_str(), 01777), 0);
      QCOMPARE(::symlink(linked.c_str(), planted.c_str()), 0);
      QCOMPARE(::lchown(planted.c_str(), 65534, 65534), 0);
      break;
    case TFault::DiskFull: {
      // An earlier export of another sheet, which the failed one must leave as it was.
      const TBitmap other = TestSheet(c.Kind, TSheetKind::Bits24);
      QVERIFY(!SamePixels(other, d.Sheet));
      d.Dialog->TakeSheet(other);
      Click(*d.Dialog, "ButtonConv");
      QVERIFY(reports.Reports.empty());
      QCOMPARE(ListFolder(temp.Path()).size(), std::size_t{FrameCount});
      d.Dialog->TakeSheet(d.Sheet);
      limit.emplace(20'000);
      QVERIFY(limit->Active());
      break;
    }
  }
  const TListing before = ListFolder(temp.Path());

  Export(*d.Dialog, c, target);
  limit.reset();
  space.reset();

  // One report, made once the dialog was usable again.
  QCOMPARE(int(reports.Reports.size()), 1);
  if (c.Fault == TFault::AddressSpace) {
    // Refused with both sizes before anything was cut, naming the export.
    const QString refusal = QString::fromUtf8("画像を GIF に書き出すには ");
    QVERIFY2(reports.Reports[0].Text.startsWith(refusal), qPrintable(reports.Reports[0].Text));
  } else {
    const std::string message =
        c.Failing ? MessageText(msg::FileCreate, {Under(temp, c.Failing).toStdString()})
                  : MessageText(msg::WriteError);
    QCOMPARE(reports.Reports[0].Text, QString::fromStdString(ReportText(message)));
  }
  QCOMPARE(reports.Reports[0].Caption, QString("Kinoquad"));
  QVERIFY2(stateAtReport.isEmpty(), qPrintable(stateAtReport));

  // The folder holds what it held, and the frame files written before the failure.
  TListing after = ListFolder(temp.Path());
  for (int number = 1; number <= c.Written; ++number) {
    CHECK_EMPTY(CheckFrameFile(QPath(temp), number, d.Sheet, d.Layout));
    after.erase(ExpectedFileName(number).toStdString());
  }
  QVERIFY(after == before);
  if (c.Fault == TFault::PlantedLink) QVERIFY(ReadFileBytes(linked) == (TBytes{1, 2, 3}));

  // The preview holds the last frame drawn; the counter and the buttons go on from its frame.
  CHECK_EMPTY(d.PreviewHolds(c.Preview));
  CHECK_EMPTY(d.Usable(kStartFrame));
  Click(*d.Dialog, "ButtonStep");
  CHECK_EMPTY(d.Showing(kStartFrame + 1));

  // The fault gone, the same export succeeds.
  switch (c.Fault) {
    case TFault::MissingFolder:
      QVERIFY(QDir(QPath(temp)).mkdir("nofolder"));
      break;
    case TFault::NameTaken:
      QVERIFY(QDir(QPath(temp)).rmdir(ExpectedFileName(5)));
      break;
    case TFault::PlantedLink:
      QCOMPARE(::unlink(planted.c_str()), 0);
      break;
    case TFault::DiskFull:
    case TFault::AddressSpace:
      break;
  }
  Export(*d.Dialog, c, target);
  QCOMPARE(int(reports.Reports.size()), 1);
  if (c.Animation) {
    std::vector<TBitmap> frames;
    for (int i = 0; i < FrameCount; ++i) {
      frames.push_back(ExpectedFrame(d.Sheet, d.Layout, i, TPixelFormat::pf24bit));
    }
    // At High's 125 ms, as no speed was pressed.
    QVERIFY(ReadFileBytes(target.toStdString()) == EncodeGif(frames, {.FrameDelayMs = 125}));
  } else {
    CHECK_EMPTY(CheckWholeExport(target, d));
  }
  CHECK_EMPTY(d.Usable(kStartFrame + 1));
}

QTEST_MAIN(DialogFaultTest)
#include "DialogFaultTest.moc"
