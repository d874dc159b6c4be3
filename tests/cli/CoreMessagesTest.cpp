// The core's messages as kinoquad-export says them, each row of the message table through the
// catalogue the build made: English under the C locale, the row's Japanese under a Japanese one.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliText.h"
#include "messages/Messages.h"

namespace {

// Distinct arguments for each placeholder of text: plain words, which a path's quoting keeps.
std::vector<std::string> ArgumentsFor(const char* text) {
  std::vector<std::string> args;
  for (const char* c = text; *c && c[1]; ++c) {
    if (c[0] == '%' && (c[1] == 's' || c[1] == 'd'))
      args.push_back("arg" + std::to_string(args.size() + 1));
  }
  return args;
}

std::string Said(const TMessage& message, const std::vector<std::string>& args) {
  return FailureText(std::make_exception_ptr(EKinoqError(message.Id, args)));
}

// The environment's language taken as kinoquad-export's main takes it; the C locale again after.
class CoreMessagesTest : public testing::Test {
 protected:
  static void Speak(const char* locale, const char* language) {
    ::setenv("LC_ALL", locale, 1);
    if (language) {
      ::setenv("LANGUAGE", language, 1);
    } else {
      ::unsetenv("LANGUAGE");
    }
    UseLanguage(KINOQ_TEST_LOCALEDIR);
  }
  void TearDown() override {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
};

TEST_F(CoreMessagesTest, EveryMessageIsEnglishUnderTheCLocale) {
  Speak("C", nullptr);
  for (const TMessage& message : Messages) {
    const std::vector<std::string> args = ArgumentsFor(message.English);
    EXPECT_EQ(Said(message, args), FormatMessage(message.English, args));
  }
}

// LANGUAGE is honoured under C.UTF-8 (not under C), so no Japanese locale need be installed.
TEST_F(CoreMessagesTest, EveryMessageIsItsJapaneseUnderAJapaneseLanguage) {
  Speak("C.UTF-8", "ja");
  for (const TMessage& message : Messages) {
    const std::vector<std::string> args = ArgumentsFor(message.English);
    EXPECT_EQ(Said(message, args), MessageText(message.Id, args)) << message.English;
  }
}

}  // namespace
