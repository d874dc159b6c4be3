// The program's messages and the one exception type that carries them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

// Every failure of the program is an EKinoqError whose what() is the message text (UTF-8).
class EKinoqError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fatal error reported by libjpeg; Code() is the library's msg_code.
class EJpegError : public EKinoqError {
 public:
  explicit EJpegError(int code);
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
inline constexpr std::string_view TooManyScans = "JPEG のスキャンが多すぎます (%s を超えています)";
inline constexpr std::string_view NoTimers = "ﾀｲﾏｰを取得できません";
inline constexpr std::string_view OutOfMemory = "メモリが不足しています";
inline constexpr std::string_view Internal = "内部エラーが発生しました: %s";
inline constexpr std::string_view Unknown = "不明なエラーが発生しました";
}  // namespace msg

// Replaces the first "%s" or "%d" of pattern by arg, taken literally.
std::string FormatMessage(std::string_view pattern, std::string_view arg);

// The text of an error report: the message, with "." appended when it is not empty and its
// last byte sorts after "." (UTF-8 trail bytes do, so every Japanese ending gets one).
std::string ReportText(std::string_view message);

// The message of any failure: an EKinoqError's own text, else the program's words for running
// out of memory, an internal error or an unknown one (before the full stop of ReportText).
std::string ErrorMessage(std::exception_ptr error);
