#include "cli/CliText.h"

#include <clocale>
#include <cstring>
#include <mutex>

#include <libintl.h>

#include "messages/Messages.h"

void UseLanguage(const std::string& localeDir) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, localeDir.c_str());
}

namespace {

std::string (*waitingLocaleDir)() = nullptr;
std::once_flag languageTaken;

}  // namespace

void UseLanguageWhenNeeded(std::string (*localeDir)()) {
  waitingLocaleDir = localeDir;
}

void LanguageNeeded() {
  if (!waitingLocaleDir) return;
  std::call_once(languageTaken, [] { UseLanguage(waitingLocaleDir()); });
}

const char* Tr(const char* english) {
  LanguageNeeded();
  return dgettext(kTextDomain, english);
}

std::string FailureText(std::exception_ptr error) {
  LanguageNeeded();
  const EKinoqError failure = ErrorOf(error);
  std::string reason = FormatMessage(Tr(failure.Message().English), failure.Args());
  if (failure.ErrorNumber() != 0) {
    char buffer[256];
    // GNU strerror_r: thread-safe, in the language of LC_MESSAGES.
    reason += std::string(": ") + strerror_r(failure.ErrorNumber(), buffer, sizeof buffer);
  }
  if (!failure.Detail().empty()) reason += " (" + failure.Detail() + ")";
  return reason;
}
