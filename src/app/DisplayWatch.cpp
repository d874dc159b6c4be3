/*
 * Ends the program with a prepared line when the display refuses or stays silent. The constructor
 * builds both lines before it installs the Qt message handler and the SIGALRM action, and starts
 * the alarm last. Whichever handler fires writes its line and exits. The handlers are plain
 * functions that receive no object, so they share their state through globals.
 */
#include "app/DisplayWatch.h"

#include <QtGlobal>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/StartCommand.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// Prepared before, so that the handlers below only write them (both are async-signal-safe).
std::string gRefused, gNoAnswer;
QtMessageHandler gPrevious = nullptr;
struct sigaction gPreviousAlarm {};

[[noreturn]] void EndWith(const std::string& line) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(ExitNoDisplay);
}

void OnAlarm(int) {
  EndWith(gNoAnswer);
}

// Qt's fatal error while the display opens means it could not be opened.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) EndWith(gRefused);
  if (gPrevious) gPrevious(type, context, text);
}

std::string Line(const char* english, const std::string& display) {
  return std::string(KinoquadProgram) + ": " + FormatMessage(Tr(english), QuotedName(display)) +
         "\n";
}

}  // namespace

TDisplayWatch::TDisplayWatch(const std::string& display) {
  gRefused = Line(kDisplayRefused, display);
  gNoAnswer = Line(kDisplayNoAnswer, display);
  gPrevious = qInstallMessageHandler(OnQtMessage);
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &gPreviousAlarm);
  ::alarm(AnswerSeconds);
}

// The alarm is cancelled before the earlier action returns, because a SIGALRM arriving under the
// default action would kill the process.
TDisplayWatch::~TDisplayWatch() {
  ::alarm(0);
  ::sigaction(SIGALRM, &gPreviousAlarm, nullptr);
  qInstallMessageHandler(gPrevious);
}

std::string DisplayName() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next name is tried.
    if (value && *value) return value;
  }
  return {};
}
