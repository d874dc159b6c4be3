// The message box of the error report.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows text in a modal message box with icon, caption and one OK button, and returns when it
// has been closed. The text is plain, whatever it holds (a file's name may look like HTML), and
// is wrapped to the box's width: at spaces where it can, anywhere in a name too long for a line.
// It scrolls inside the box beyond half the screen's height, and can be selected with the mouse
// or Ctrl+A; Ctrl+C copies the selection, or all of the text where nothing is selected.
void ShowReportBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QWidget* parent);
