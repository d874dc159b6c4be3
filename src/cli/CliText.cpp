#include "cli/CliText.h"

#include <cstring>
#include <vector>

#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// The messages whose one argument is a path: quoted on a terminal (QuotedName), and, for some,
// words without it for a message about the file told under its own name.
struct TPathMessage {
  TMessageId Message;
  const char* WithoutPath;  // nullptr: none
};
constexpr TPathMessage kPathMessages[] = {
    {msg::FileOpen, "cannot open the file"},
    {msg::FileCreate, nullptr},
    {msg::FolderCreate, nullptr},
};

const TPathMessage* PathMessage(TMessageId message) {
  for (const TPathMessage& row : kPathMessages) {
    if (row.Message == message) return &row;
  }
  return nullptr;
}

}  // namespace

std::string FailureText(std::exception_ptr error, const std::string& subject) {
  LanguageNeeded();  // strerror_r speaks the locale's language
  const EKinoqError failure = ErrorOf(error);
  const char* pattern = failure.Message().English;
  std::vector<std::string> args = failure.Args();
  if (const TPathMessage* path = PathMessage(failure.Message().Id)) {
    if (path->WithoutPath && !subject.empty() && args.size() == 1 && args[0] == subject) {
      pattern = path->WithoutPath;
    }
    for (std::string& arg : args) arg = QuotedName(arg);
  }
  std::string reason = FormatMessage(Tr(pattern), args);
  if (failure.ErrorNumber() != 0) {
    char buffer[256];
    // GNU strerror_r: thread-safe, in the language of LC_MESSAGES.
    reason += std::string(": ") + strerror_r(failure.ErrorNumber(), buffer, sizeof buffer);
  }
  if (!failure.Detail().empty()) reason += std::string(" (") + Tr(failure.Detail().c_str()) + ")";
  return reason;
}
