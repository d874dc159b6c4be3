// TMainForm: the first window; collects the sheet file and the output folder.
#pragma once

#include <QDialog>

class TMainForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);

 protected:
  // Closing the main window ends the program, even with a conversion dialog open.
  void closeEvent(QCloseEvent* event) override;
};

extern TMainForm* MainForm;
