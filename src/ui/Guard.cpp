/*
 * Turns a caught exception into a caption, icon and text, then hands them to the sink if one is
 * set, otherwise to a modal box.
 */
#include "ui/Guard.h"

#include <QApplication>

#include "messages/Messages.h"
#include "ui/ReportBox.h"

namespace {
std::function<void(const TErrorReport&)> reportSink;
}

TErrorReport MakeErrorReport(std::exception_ptr error) {
  const std::string message = ErrorMessage(error);
  return {QString::fromUtf8(AppTitle), QMessageBox::Critical,
          QString::fromStdString(ReportText(message))};
}

void SetReportSink(std::function<void(const TErrorReport&)> sink) {
  reportSink = std::move(sink);
}

void ReportException(std::exception_ptr error) {
  const TErrorReport report = MakeErrorReport(error);
  if (reportSink) {
    reportSink(report);
    return;
  }
  // activeWindow() is null while no window of the program is active; the box then has no parent.
  ShowReportBox(report.Icon, report.Caption, report.Text, QApplication::activeWindow());
}
