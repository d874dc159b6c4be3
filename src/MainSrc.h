// TMainForm: the first window; collects the sheet file and the output folder, and hands the
// decoded sheet to the conversion dialog that serves its width.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TMainForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);

  // The controls of forms/MainSrc.ui.
  QLabel* Label1 = nullptr;
  QLineEdit* InEdit = nullptr;
  QPushButton* InFolderButton = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* OutEdit = nullptr;
  QPushButton* OutFolderButton1 = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The handlers; the buttons run them inside Guard, so their failures are reported.
  void InFolderButtonClick();
  void OutFolderButton1Click();
  void OkButtonClick();
  void CancelButtonClick();

 public slots:
  // Esc: the cancel button's key, which closes the window like the close box.
  void reject() override;

 protected:
  // Closing the main window ends the program, even with a conversion dialog open.
  void closeEvent(QCloseEvent* event) override;
};

extern TMainForm* MainForm;
