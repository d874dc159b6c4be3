// The main window tests' fixture: the three windows made as the program makes them, sheet files
// in a folder with a Japanese name, djpeg's decode of them, and the error reports.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "DialogTestSupport.h"
#include "MainSrc.h"
#include "TestFolder.h"

// Runs check on the modal dialog of type T once it is open (the handler under test is then
// inside its exec()); check must close the dialog. Seen() tells whether it ran. The watch
// ends with the object, so a check never outlives the test that made it.
template <class T>
class TWhenModalOpens {
 public:
  explicit TWhenModalOpens(std::function<void(T*)> check) : check_(std::move(check)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        poll_.stop();
        seen_ = true;
        check_(dialog);
      }
    });
    poll_.start(10);
  }
  bool Seen() const { return seen_; }

 private:
  std::function<void(T*)> check_;
  QTimer poll_;
  bool seen_ = false;
};

// The base of each main window test: every test starts with the three windows made in the
// program's order, the dialogs handed to the main window, and the main window shown.
class TMainWindowFixture : public QObject {
  Q_OBJECT

 protected:
  TTestFolder tempDir_;
  QString sheetDir_;  // a folder with a Japanese name, so paths are more than ASCII
  std::unique_ptr<TMainForm> mainForm_;
  std::unique_ptr<TConvSmallForm> convSmallForm_;
  std::unique_ptr<TConvForm> convForm_;
  std::vector<TErrorReport> reports_;

  // The main window's controls, by name.
  QLineEdit* InEdit() const { return Control<QLineEdit>(*mainForm_, "InEdit"); }
  QLineEdit* OutEdit() const { return Control<QLineEdit>(*mainForm_, "OutEdit"); }
  QPushButton* Button(const char* name) const { return Control<QPushButton>(*mainForm_, name); }

  // A sheet file of the given size; the same arguments give the same file.
  QString Sheet(int width, int height, int seed = 0);
  // A file of the given bytes in the sheets' folder.
  QString TextFile(const QString& name, const std::string& text);

  // Names in Shift-JIS, bytes that are no UTF-8: a folder "<temp>/フォルダ", made once per test
  // program, and a sheet "テスト.jpg" in folder (made with folder where missing) that holds
  // Sheet(640, 480)'s bytes.
  static const std::string& ShiftJisFolder();
  std::string ShiftJisSheet(const std::string& folder = ShiftJisFolder());
  // OK has handed that sheet to the small dialog, with the sheet's path and folder as bytes.
  void VerifyShiftJisSheetOpened(const std::string& sheet, const std::string& folder);

  // Types the two fields and presses OK, as a user does.
  void PressOk(const QString& inFile, const QString& outFolder);

  // The dialog's sheet against djpeg's decode of the file.
  static void VerifySheet(const TConvDialog& dialog, const QString& sheetFile);
  // The dialog's preview against frame index of djpeg's decode of the sheet; preview pixels
  // whose place lies outside the sheet are not looked at.
  static void VerifyPreview(const TConvDialog& dialog, const QString& sheetFile, int index);

  static std::vector<std::uint8_t> PixelsOf(const TBitmap& picture);

  void ActivateMainForm();

  // What a dialog holds, to show that a failed OK changed none of it.
  struct TDialogState {
    bool Visible;
    int Width, Height;
    std::vector<std::uint8_t> Sheet;
    std::string OutputFolder;
    QString Counter;
    std::vector<std::uint8_t> Preview;
    bool operator==(const TDialogState&) const = default;
  };
  static TDialogState StateOf(const TConvDialog& dialog);

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();
};
