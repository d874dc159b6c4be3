// The local files of a dropped URI list, as the bytes of their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/FileUris.h"

namespace {

using Paths = std::vector<std::string>;

// One URI list and the paths it must give. The name ends up in the test's name, so it has to be
// unique in the table and hold only letters, digits or underscores.
struct UriListCase {
  const char* name;
  std::string list;
  Paths paths;
};

class UriList : public testing::TestWithParam<UriListCase> {};

TEST_P(UriList, GivesEachUrisLocalPath) {
  // Whole vectors are compared, so a refused URI that is dropped instead of left as an empty entry
  // fails too.
  EXPECT_EQ(LocalPathsOfUriList(GetParam().list), GetParam().paths);
}

// "テスト" in Shift-JIS: bytes that are no UTF-8.
const std::string kShiftJis = "\x83\x65\x83\x58\x83\x67";

// Escapes stand for single bytes: %83e is 0x83 and then the letter e, 0x65, the first two bytes of
// kShiftJis. An escaped %23 stays in the path as "#", while a bare "#" ends it.
INSTANTIATE_TEST_SUITE_P(
    Lists, UriList,
    testing::Values(
        UriListCase{"OneFileCrlf", "file:///tmp/a.jpg\r\n", {"/tmp/a.jpg"}},
        UriListCase{"NoLineEnd", "file:///tmp/a.jpg", {"/tmp/a.jpg"}},
        UriListCase{"TwoFilesLf", "file:///a.jpg\nfile:///b.JPEG\n", {"/a.jpg", "/b.JPEG"}},
        UriListCase{"EscapesInAnyCase",
                    "file:///tmp/%E5%86%99%e7%9c%9f%20%25%231.jpg\r\n",
                    {"/tmp/写真 %#1.jpg"}},
        UriListCase{
            "ShiftJisBytes", "file:///tmp/%83e%83X%83g.jpg\r\n", {"/tmp/" + kShiftJis + ".jpg"}},
        UriListCase{"RawBytesKept", "file:///tmp/" + kShiftJis + "\r\n", {"/tmp/" + kShiftJis}},
        UriListCase{"LocalhostAnyCase", "FILE://LocalHost/srv/x\r\n", {"/srv/x"}},
        UriListCase{"NoAuthority", "file:/srv/x\r\n", {"/srv/x"}},
        UriListCase{
            "QueryAndFragmentEndThePath", "file:///a.jpg?x=1\r\nfile:///b#c\r\n", {"/a.jpg", "/b"}},
        UriListCase{
            "CommentsAndEmptyLines", "# from a file manager\r\n\r\nfile:///a\r\n\r\n", {"/a"}},
        UriListCase{"EmptyList", "", {}},
        UriListCase{"AnotherHost", "file://server/share/a.jpg\r\n", {""}},
        UriListCase{"AnotherScheme", "http://example.invalid/a.jpg\r\n", {""}},
        UriListCase{"NoAbsolutePath", "file:a.jpg\r\nfile://\r\nfile:\r\n", {"", "", ""}},
        UriListCase{
            "BrokenEscapes", "file:///a%2\r\nfile:///a%zz.jpg\r\nfile:///a%\r\n", {"", "", ""}},
        UriListCase{"EncodedNul", "file:///a%00b\r\n", {""}},
        UriListCase{"LocalBesideRemote", "file:///a\r\nhttps://b/c\r\n", {"/a", ""}}),
    [](const testing::TestParamInfo<UriListCase>& info) { return std::string(info.param.name); });

}  // namespace
