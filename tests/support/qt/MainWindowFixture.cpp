/*
 * Sets up the main window with its two dialogs anew for each test and checks what they show
 * against djpeg's decode of the same file. Qt Test calls initTestCase and cleanupTestCase once,
 * and init and cleanup around each test function. Sheet files and their decodes are kept between
 * tests, since making them is slow work with the same result, while windows and collected reports
 * start fresh. The Verify functions use Qt Test's macros, which on failure return only from the
 * function they stand in.
 */
#include "MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "Djpeg.h"
#include "TestSheets.h"

namespace {

// djpeg's decode of a sheet file, once per file and test program (the files do not change).
const TPicture& Decoded(const QString& file) {
  static std::map<QString, TPicture> decoded;
  // Keyed by path alone, so a file must not be rewritten with another picture once it has been
  // decoded here.
  auto [at, fresh] = decoded.try_emplace(file);
  if (fresh) at->second = DecodeWithDjpeg(file.toStdString());
  return at->second;
}

}  // namespace

void TMainWindowFixture::initTestCase() {
  sheetDir_ = QPath(tempDir_, QString::fromUtf8("シート"));
  QVERIFY(QDir().mkpath(sheetDir_));
  // One sink serves all the tests and holds this fixture's address; cleanupTestCase takes it away
  // again.
  SetReportSink([this](const TErrorReport& report) { reports_.push_back(report); });
}

void TMainWindowFixture::cleanupTestCase() {
  SetReportSink({});
}

void TMainWindowFixture::init() {
  reports_.clear();
  mainForm_ = std::make_unique<TMainForm>();
  convSmallForm_ = std::make_unique<TConvSmallForm>();
  convForm_ = std::make_unique<TConvForm>();
  // The main form gets its dialogs before it is shown, so no event of the visible window finds it
  // without them.
  mainForm_->SetDialogs(*convSmallForm_, *convForm_);
  mainForm_->show();
  // Runs the event loop until the window is on screen, and fails the test if that takes too long.
  QVERIFY(QTest::qWaitForWindowExposed(mainForm_.get()));
}

void TMainWindowFixture::cleanup() {
  convForm_.reset();
  convSmallForm_.reset();
  mainForm_.reset();
  // The last window going away asks the application to quit; that request must not end the
  // event loop of the next test.
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

QString TMainWindowFixture::Sheet(int width, int height, int seed) {
  const QString path =
      sheetDir_ + QStringLiteral("/sheet_%1x%2_%3.jpg").arg(width).arg(height).arg(seed);
  // The name carries size and seed, all that varies in the recipe below, so an existing file is
  // the right one. Another varying field would have to go into the name too.
  if (!QFile::exists(path)) {
    WriteFileBytes(
        path.toStdString(),
        MakeSheetJpeg(
            {.Name = "sheet", .Width = width, .Height = height, .Quality = 90, .Seed = seed}));
  }
  return path;
}

QString TMainWindowFixture::TextFile(const QString& name, const std::string& text) {
  const QString path = sheetDir_ + u'/' + name;
  WriteFileBytes(path.toStdString(), TBytes(text.begin(), text.end()));
  return path;
}

const std::string& TMainWindowFixture::ShiftJisFolder() {
  // Declared before folder, which is built from it, and kept until the program exits. Only the
  // path is formed here; ShiftJisSheet creates the folder itself.
  static const TTestFolder temp;
  static const std::string folder = temp / "\x83\x74\x83\x48\x83\x8b\x83\x5f";  // フォルダ
  return folder;
}

std::string TMainWindowFixture::ShiftJisSheet(const std::string& folder) {
  // The name stays a std::string because its Shift_JIS bytes are not valid UTF-8 and would not
  // survive decoding as such.
  const std::string sheet = folder + "/\x83\x65\x83\x58\x83\x67.jpg";  // テスト.jpg
  if (::access(sheet.c_str(), F_OK) != 0) {
    ::mkdir(folder.c_str(), 0755);
    // A byte copy of the plain 640 x 480 sheet, so VerifyShiftJisSheetOpened can compare with the
    // decode of that one.
    WriteFileBytes(sheet, ReadFileBytes(Sheet(640, 480).toStdString()));
  }
  return sheet;
}

void TMainWindowFixture::VerifyShiftJisSheetOpened(const std::string& sheet,
                                                   const std::string& folder) {
  QVERIFY(reports_.empty());
  QVERIFY(convSmallForm_->isVisible());
  VerifySheet(*convSmallForm_, Sheet(640, 480));
  QCOMPARE(convSmallForm_->SheetFile(), sheet);
  QCOMPARE(convSmallForm_->ExportFolder(), folder);
}

void TMainWindowFixture::PressOk(const QString& inFile, const QString& outFolder) {
  InEdit()->setText(inFile);
  OutEdit()->setText(outFolder);
  // The click goes through the button's mouse events, so a disabled OkButton starts nothing.
  QTest::mouseClick(Button("OkButton"), Qt::LeftButton);
}

void TMainWindowFixture::VerifySheet(const TConvDialog& dialog, const QString& sheetFile) {
  const TPicture& expected = Decoded(sheetFile);
  const TBitmap& picture = SheetOf(dialog);
  // Both sizes must agree before the loops, which read the two pictures at the same coordinates.
  QCOMPARE(picture.Width(), expected.Width);
  QCOMPARE(picture.Height(), expected.Height);
  for (int y = 0; y < expected.Height; ++y) {
    for (int x = 0; x < expected.Width; ++x) {
      if (picture.PixelRGB(x, y) != expected.At(x, y)) {
        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs from djpeg's").arg(x).arg(y)));
      }
    }
  }
}

void TMainWindowFixture::VerifyPreview(const TConvDialog& dialog, const QString& sheetFile,
                                       int index) {
  const TPicture& sheet = Decoded(sheetFile);
  const TSheetLayout& layout = LayoutOf(dialog);
  const TBitmap& preview = PreviewOf(dialog);
  QCOMPARE(preview.Width(), layout.FrameWidth);
  QCOMPARE(preview.Height(), layout.FrameHeight);
  const auto [left, top] = FrameOrigin(index, layout);
  int compared = 0;
  // Only the part of the frame that lies on the sheet is compared. With left at 600 and a sheet
  // 800 wide, that is columns 0 to 199 at most.
  for (int y = 0; y < layout.FrameHeight && top + y < sheet.Height; ++y) {
    for (int x = 0; x < layout.FrameWidth && left + x < sheet.Width; ++x) {
      if (preview.PixelRGB(x, y) != sheet.At(left + x, top + y)) {
        QFAIL(qPrintable(QStringLiteral("preview pixel %1,%2 differs").arg(x).arg(y)));
      }
      ++compared;
    }
  }
  // A frame wholly outside the sheet would compare nothing and pass unnoticed.
  QVERIFY(compared > 0);
}

std::vector<std::uint8_t> TMainWindowFixture::PixelsOf(const TBitmap& picture) {
  const std::uint8_t* bits = picture.Bits();
  // Takes the raw rows over their full stride, any padding included, as a copy that later drawing
  // cannot change.
  return {bits, bits + picture.Stride() * static_cast<std::size_t>(picture.Height())};
}

void TMainWindowFixture::ActivateMainForm() {
  QApplication::setActiveWindow(mainForm_.get());
  // Activation is only requested above; the window system grants it later, while events are
  // processed.
  QVERIFY(QTest::qWaitForWindowActive(mainForm_.get()));
}

TMainWindowFixture::TDialogState TMainWindowFixture::StateOf(const TConvDialog& dialog) {
  const TBitmap& picture = SheetOf(dialog);
  // The values stand in the order of TDialogState's members. Being a snapshot, a state taken
  // before a step can be compared with one taken after it to show that the dialog was left alone.
  return {dialog.isVisible(),    picture.Width(), picture.Height(),           PixelsOf(picture),
          dialog.ExportFolder(), Counter(dialog), PixelsOf(PreviewOf(dialog))};
}
