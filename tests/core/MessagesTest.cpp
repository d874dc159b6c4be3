#include <gtest/gtest.h>

#include "Messages.h"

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
  EXPECT_EQ(FormatMessage(msg::FileOpen, ""), "ﾌｧｲﾙ  は開けません");
  EXPECT_EQ(FormatMessage(msg::FileOpen, "/tmp/%s%d.jpg"), "ﾌｧｲﾙ /tmp/%s%d.jpg は開けません");
  EXPECT_EQ(FormatMessage(msg::JpegError, "41"), "JPEG ｴﾗｰ #41");
}

TEST(EJpegError, CarriesTheLibraryCodeInItsText) {
  const EJpegError error(52);
  EXPECT_EQ(error.Code(), 52);
  EXPECT_STREQ(error.what(), "JPEG ｴﾗｰ #52");
}

}  // namespace
