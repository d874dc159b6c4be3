// The one way failures reach the user. Every event handler runs inside Guard(), which catches
// whatever it throws at the handler's boundary (Qt does not let exceptions unwind through its
// own frames) and hands it to ReportException: the application's error report.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

// The application's title: the caption of every error report.
inline constexpr const char* AppTitle = "Kinoquad";

struct TErrorReport {
  QString Caption;
  QMessageBox::Icon Icon;
  QString Text;
};

// The report for an exception: its message with the full-stop rule, or a Japanese text for
// std::bad_alloc and exceptions that are not the program's own.
TErrorReport MakeErrorReport(std::exception_ptr error);

// Shows the report in a modal message box (stop icon, one OK button, ui/ReportBox.h) and returns
// when it has been closed. A sink set with SetReportSink receives the report instead.
void ReportException(std::exception_ptr error);

// For tests that look at reports without a message box; an empty function restores the box.
void SetReportSink(std::function<void(const TErrorReport&)> sink);

template <class F>
void Guard(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

// connect() for event handlers: the handler runs inside Guard.
template <class Sender, class Signal, class F>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       F handler) {
  return QObject::connect(sender, signal, context,
                          [handler = std::move(handler)]() mutable { Guard(handler); });
}
