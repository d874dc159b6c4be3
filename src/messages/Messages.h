// The program's messages and the one exception type that carries them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Every failure of the program is an EKinoqError whose what() is the message text (UTF-8), the
// format with its arguments put in. The parts stay apart as well, so that kinoquad-export can say
// the same in the user's language: Format() is one of msg:: below (or a text of its own),
// ErrorNumber() the system's errno behind the failure (0: none) and Detail() a library's own
// words for it (empty: none). Neither of the last two is part of what().
class EKinoqError : public std::runtime_error {
 public:
  explicit EKinoqError(std::string_view format, std::vector<std::string> args = {},
                       int errorNumber = 0, std::string detail = {});
  const std::string& Format() const { return format_; }
  const std::vector<std::string>& Args() const { return args_; }
  int ErrorNumber() const { return errorNumber_; }
  const std::string& Detail() const { return detail_; }

 private:
  std::string format_;
  std::vector<std::string> args_;
  int errorNumber_;
  std::string detail_;
};

// A fatal error reported by libjpeg; Code() is the library's msg_code, and the detail the
// library's own text for it.
class EJpegError : public EKinoqError {
 public:
  explicit EJpegError(int code, std::string libraryText = {});
  int Code() const { return code_; }

 private:
  int code_;
};

// The message texts, exactly as the user sees them (before the full stop of ReportText).
namespace msg {
inline constexpr std::string_view FileOpen = "ﾌｧｲﾙ %s は開けません";
inline constexpr std::string_view FileCreate = "ﾌｧｲﾙ %s を作成できません";
inline constexpr std::string_view FolderCreate = "フォルダ %s を作成できません";
inline constexpr std::string_view ReadError = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
inline constexpr std::string_view WriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr std::string_view EncodeError = "画像を %s に変換できません";
inline constexpr std::string_view JpegError = "JPEG ｴﾗｰ #%d";
inline constexpr std::string_view CmykJpeg = "CMYK の JPEG には対応していません";
inline constexpr std::string_view ColorSpace = "この色空間の JPEG には対応していません";
inline constexpr std::string_view TooLarge = "画像が大きすぎます (%s)";
inline constexpr std::string_view NotEnoughMemory =
    "画像を読むにはメモリが足りません (%s 必要、上限 %s)";
inline constexpr std::string_view FileTooLarge =
    "JPEG ファイルが大きすぎます (%s バイトを超えています)";
inline constexpr std::string_view TooManyScans = "JPEG のスキャンが多すぎます (%s を超えています)";
inline constexpr std::string_view NoTimers = "ﾀｲﾏｰを取得できません";
inline constexpr std::string_view OutOfMemory = "メモリが不足しています";
inline constexpr std::string_view Internal = "内部エラーが発生しました: %s";
inline constexpr std::string_view Unknown = "不明なエラーが発生しました";
}  // namespace msg

// Replaces the "%s" and "%d" of pattern by args in order, in one pass: the arguments are taken
// literally and never scanned again. Placeholders beyond the arguments stay as they are.
std::string FormatMessage(std::string_view pattern, const std::vector<std::string>& args);
std::string FormatMessage(std::string_view pattern, std::string_view arg);

// The text of an error report: the message, with "." appended when it is not empty and its
// last byte sorts after "." (UTF-8 trail bytes do, so every Japanese ending gets one).
std::string ReportText(std::string_view message);

// Any failure as the program's message: an EKinoqError as it is, else the program's words for
// running out of memory, an internal error or an unknown one.
EKinoqError ErrorOf(std::exception_ptr error);

// The text of ErrorOf(error) (before the full stop of ReportText).
std::string ErrorMessage(std::exception_ptr error);
