#include "MainSrc.h"

#include <QApplication>
#include <QCloseEvent>

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Kinoquad"));
}

void TMainForm::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  QApplication::quit();
}
