// TMainForm: the first window; collects the sheet file and the output folder, and hands the
// decoded sheet to the conversion dialog that serves its width.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "ui/PathField.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TConvDialog;

class TMainForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);

  // The dialogs that OK hands sheets to: large for sheets 1280 pixels wide, small for any other
  // width. The dialogs are made after this window, so they come once they exist, before OK can
  // be pressed; they must outlive it.
  void SetDialogs(TConvDialog& small, TConvDialog& large);

  // Puts the paths sheet into InEdit and folder into OutEdit, then presses OK once the event
  // loop runs, so that its failures are reported as the button's are.
  void OpenWhenRunning(std::string sheet, std::string folder);

 public slots:
  // Esc: the cancel button's key, which closes the window like the close box.
  void reject() override;

 protected:
  // Closing the main window ends the program, even with a conversion dialog open.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls of forms/MainSrc.ui.
  QLabel* Label1 = nullptr;
  QLineEdit* InEdit = nullptr;
  QPushButton* InFolderButton = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* OutEdit = nullptr;
  QPushButton* OutFolderButton1 = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The paths in InEdit and OutEdit, as bytes: a dropped file or one given on the command line
  // keeps its name even where it is not UTF-8.
  std::optional<TPathField> inPath_;
  std::optional<TPathField> outPath_;

  TConvDialog* smallDialog_ = nullptr;
  TConvDialog* largeDialog_ = nullptr;

  // The handlers; the buttons run them inside Guard, so their failures are reported.
  void InFolderButtonClick();
  void OutFolderButton1Click();
  void OkButtonClick();
  void CancelButtonClick();
};

extern TMainForm* MainForm;
