#include "cli/CliText.h"

#include <cstring>

#include "messages/Messages.h"

namespace {

// The messages whose one argument is the file they are about, in words without it.
struct TSubjectForm {
  TMessageId Message;
  const char* English;
};
constexpr TSubjectForm kSubjectForms[] = {
    {msg::FileOpen, "cannot open the file"},
};

const char* Pattern(const EKinoqError& failure, const std::string& subject) {
  if (!subject.empty() && failure.Args().size() == 1 && failure.Args()[0] == subject) {
    for (const TSubjectForm& form : kSubjectForms) {
      if (form.Message == failure.Message().Id) return form.English;
    }
  }
  return failure.Message().English;
}

}  // namespace

std::string FailureText(std::exception_ptr error, const std::string& subject) {
  LanguageNeeded();  // strerror_r speaks the locale's language
  const EKinoqError failure = ErrorOf(error);
  std::string reason = FormatMessage(Tr(Pattern(failure, subject)), failure.Args());
  if (failure.ErrorNumber() != 0) {
    char buffer[256];
    // GNU strerror_r: thread-safe, in the language of LC_MESSAGES.
    reason += std::string(": ") + strerror_r(failure.ErrorNumber(), buffer, sizeof buffer);
  }
  if (!failure.Detail().empty()) reason += std::string(" (") + Tr(failure.Detail().c_str()) + ")";
  return reason;
}
