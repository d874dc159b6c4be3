#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messages/Messages.h"

namespace {

struct FullStopCase {
  const char* message;
  const char* shown;
};

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AppendsAFullStopOnlyAfterBytesAbovePeriod) {
  EXPECT_EQ(ReportText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Endings, FullStopRule,
                         testing::Values(FullStopCase{"JPEG ｴﾗｰ #52", "JPEG ｴﾗｰ #52."},  // digit
                                         FullStopCase{"ｽﾄﾘｰﾑへの書き込みｴﾗｰ",
                                                      "ｽﾄﾘｰﾑへの書き込みｴﾗｰ."},  // Japanese
                                         FullStopCase{"done.", "done."},
                                         FullStopCase{"ends in space ", "ends in space "},
                                         FullStopCase{"ends in dash-", "ends in dash-"},
                                         FullStopCase{"slash/", "slash/."}, FullStopCase{"", ""}));

TEST(FormatMessage, PutsTheArgumentInLiterallyOnce) {
  EXPECT_EQ(MessageText(msg::FileOpen, {""}), "ﾌｧｲﾙ  は開けません");
  EXPECT_EQ(MessageText(msg::FileOpen, {"/tmp/%s%d.jpg"}), "ﾌｧｲﾙ /tmp/%s%d.jpg は開けません");
  EXPECT_EQ(MessageText(msg::JpegError, {"41"}), "JPEG ｴﾗｰ #41");
}

// Several arguments go in one pass, in order; no argument's text is scanned again.
TEST(FormatMessage, PutsSeveralArgumentsInOnePass) {
  EXPECT_EQ(FormatMessage("%s と %s は同じフォルダ %s", {"a%s.jpg", "%d", "o"}),
            "a%s.jpg と %d は同じフォルダ o");
  EXPECT_EQ(FormatMessage("%s, %s", std::vector<std::string>{"only"}), "only, %s");
  EXPECT_EQ(FormatMessage("100%", std::vector<std::string>{"x"}), "100%");
}

// The placeholders of a text in order: "%s %d" gives "sd".
std::string Placeholders(std::string_view text) {
  std::string found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) found += text[++i];
  }
  return found;
}

// Every message can be said in both languages with the same arguments, and each English text
// names one message only (it is the key of its translation).
TEST(MessageTable, EveryMessageHasBothTextsWithTheSamePlaceholders) {
  std::set<std::string_view> english;
  for (const TMessage& message : Messages) {
    SCOPED_TRACE(message.English);
    EXPECT_STRNE(message.Japanese, "");
    EXPECT_STRNE(message.English, "");
    EXPECT_EQ(Placeholders(message.Japanese), Placeholders(message.English));
    EXPECT_TRUE(english.insert(message.English).second) << "twice";
    // A path is the one argument of the messages that carry one, and the words without it have
    // none.
    if (message.CarriesPath) {
      EXPECT_EQ(Placeholders(message.English), "s");
    }
    if (message.EnglishWithoutPath) {
      EXPECT_TRUE(message.CarriesPath);
      EXPECT_EQ(Placeholders(message.EnglishWithoutPath), "");
    }
  }
}

// A report gets its full stop whatever the arguments are: every message ends in a digit or a
// Japanese character, as the full-stop rule expects, even with a name ending in ")" or " ".
TEST(MessageTable, EveryMessageEndsSoThatItsReportGetsAFullStop) {
  for (const TMessage& message : Messages) {
    SCOPED_TRACE(message.Japanese);
    std::vector<std::string> args;
    for (const char placeholder : Placeholders(message.Japanese)) {
      args.push_back(placeholder == 'd' ? "52" : "a (b) ");
    }
    const std::string text = MessageText(message.Id, args);
    const unsigned char last = static_cast<unsigned char>(text.back());
    EXPECT_TRUE((last >= '0' && last <= '9') || last >= 0x80) << text;
    EXPECT_EQ(ReportText(text), text + ".");
  }
}

// A failure handed on as an exception_ptr comes back as the program's message, an EKinoqError
// whole (its arguments, errno and the library's words, which each rendering puts its own way),
// anything else as the program's words for it.
TEST(ErrorOf, KeepsTheProgramsErrorsWholeAndNamesOthers) {
  const auto of = [](auto thrown) { return ErrorOf(std::make_exception_ptr(thrown)); };
  const EKinoqError jpeg = of(EJpegError(52, "library text"));
  EXPECT_STREQ(jpeg.what(), "JPEG ｴﾗｰ #52");
  EXPECT_EQ(jpeg.Args(), std::vector<std::string>{"52"});
  EXPECT_EQ(jpeg.Detail(), "library text");
  const EKinoqError open = of(EKinoqError(msg::FileOpen, {"/tmp/%s.jpg"}, ENOENT));
  EXPECT_STREQ(open.what(), "ﾌｧｲﾙ /tmp/%s.jpg は開けません");
  EXPECT_STREQ(open.Message().English, "cannot open file %s");
  EXPECT_EQ(open.ErrorNumber(), ENOENT);

  const std::pair<EKinoqError, const char*> others[] = {
      {of(std::bad_alloc()), "メモリが不足しています"},
      {of(std::runtime_error("no frames")), "内部エラー (no frames) が発生しました"},
      {of(42), "不明なエラーが発生しました"},
  };
  for (const auto& [error, text] : others) {
    EXPECT_STREQ(error.what(), text);
    EXPECT_EQ(error.ErrorNumber(), 0);
    EXPECT_EQ(error.Detail(), "");
  }
}

}  // namespace
