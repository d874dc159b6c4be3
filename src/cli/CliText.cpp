/*
 * Turns a caught exception into one translated reason: a message pattern is chosen and filled,
 * then any system and library words are appended.
 */
#include "cli/CliText.h"

#include <cstring>
#include <vector>

#include "messages/Messages.h"
#include "terminal/QuotedName.h"

std::string FailureText(std::exception_ptr error, const std::string& subject) {
  LanguageNeeded();  // strerror_r speaks the locale's language
  const EKinoqError failure = ErrorOf(error);
  const TMessage& message = failure.Message();
  const char* pattern = message.English;
  std::vector<std::string> args = failure.Args();
  if (message.CarriesPath) {
    // Compared before the quoting below, since a quoted name might no longer equal the raw
    // subject.
    if (message.EnglishWithoutPath && !subject.empty() && args.size() == 1 && args[0] == subject) {
      pattern = message.EnglishWithoutPath;
    }
    for (std::string& arg : args) arg = QuotedName(arg);
  }
  std::string reason = FormatMessage(Tr(pattern), args);
  if (failure.ErrorNumber() != 0) {
    // May stay unused: GNU strerror_r can return a static string instead, so only its result is
    // read.
    char buffer[256];
    // GNU strerror_r: thread-safe, in the language of LC_MESSAGES.
    reason += std::string(": ") + strerror_r(failure.ErrorNumber(), buffer, sizeof buffer);
  }
  if (!failure.Detail().empty()) reason += std::string(" (") + Tr(failure.Detail().c_str()) + ")";
  return reason;
}
