// The program's messages and the one exception type that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The program's messages, one row each: the Japanese text the windows show (exactly, before the
// full stop of ReportText; each ends in a digit or a Japanese character, so that every report
// gets its full stop) and the English text kinoquad-export shows, translated through
// gettext (the build writes the Japanese into its catalogue). Both hold the same placeholders,
// "%s" or "%d", in the same order.
enum class TMessageId {
  FileOpen,
  FileCreate,
  FolderCreate,
  ReadError,
  WriteError,
  EncodeError,
  EncoderModule,
  JpegError,
  CmykJpeg,
  ColorSpace,
  TooLarge,
  NotEnoughMemory,
  NotEnoughMemoryToExport,
  FileTooLarge,
  TooManyScans,
  CutShort,
  DamagedData,
  FramesOutside,
  NoTimers,
  OutOfMemory,
  Internal,
  Unknown,
  Count  // the number of messages, not one
};
namespace msg {
using enum TMessageId;
}

// Marks an English text said through gettext (Tr) that is written where no call names it, so
// that xgettext finds it (keyword N_) and the catalogue test holds po/ja.po to it.
#define N_(english) english

struct TMessage {
  TMessageId Id;
  const char* Japanese;
  const char* English;
  // Its one argument is a path: kinoquad-export quotes it (QuotedName).
  bool CarriesPath = false;
  // kinoquad-export's words for the message about a file told under the file's own name, the
  // path left out (po/ja.po holds their Japanese); nullptr: the path is said.
  const char* EnglishWithoutPath = nullptr;
};

inline constexpr TMessage Messages[] = {
    {msg::FileOpen, "ﾌｧｲﾙ %s は開けません", "cannot open file %s", true,
     N_("cannot open the file")},
    {msg::FileCreate, "ﾌｧｲﾙ %s を作成できません", "cannot create file %s", true},
    {msg::FolderCreate, "フォルダ %s を作成できません", "cannot create folder %s", true},
    {msg::ReadError, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ", "read error"},
    {msg::WriteError, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ", "write error"},
    {msg::EncodeError, "画像を %s に変換できません", "cannot convert the picture to %s"},
    {msg::EncoderModule, "%s の変換モジュール (%s) を読み込めません",
     "cannot load the %s encoder (%s)"},
    {msg::JpegError, "JPEG ｴﾗｰ #%d", "JPEG error #%d"},
    {msg::CmykJpeg, "CMYK の JPEG には対応していません", "CMYK JPEG files are not supported"},
    {msg::ColorSpace, "この色空間の JPEG には対応していません",
     "JPEG files of this colour space are not supported"},
    {msg::TooLarge, "画像 (%s) が大きすぎます", "the picture is too large (%s)"},
    {msg::NotEnoughMemory, "画像を読むには %s のメモリが必要ですが、上限は %s です",
     "not enough memory to read the picture (%s needed, limit %s)"},
    {msg::NotEnoughMemoryToExport,
     "画像を %s に書き出すには %s のメモリが必要ですが、上限は %s です",
     "not enough memory to export the picture to %s (%s needed, limit %s)"},
    {msg::FileTooLarge, "JPEG ファイルが %s バイトを超えていて大きすぎます",
     "the JPEG file is too large (more than %s bytes)"},
    {msg::TooManyScans, "JPEG のスキャンが画像の %s 回分を超えていて多すぎます",
     "the JPEG file has too many scans (they would read its picture more than %s times over)"},
    {msg::CutShort, "JPEG ファイルがコマのデータの途中で終わっています",
     "the JPEG file ends before the data of its frames"},
    {msg::DamagedData, "JPEG のデータが壊れています", "the JPEG data is damaged"},
    {msg::FramesOutside, "コマが画像 (%s) の外にはみ出しています。必要な大きさは %s です",
     "the frames reach past the picture's edge (%s; they need %s)"},
    {msg::NoTimers, "ﾀｲﾏｰを取得できません", "no timer available"},
    {msg::OutOfMemory, "メモリが不足しています", "out of memory"},
    {msg::Internal, "内部エラー (%s) が発生しました", "internal error: %s"},
    {msg::Unknown, "不明なエラーが発生しました", "unknown error"},
};

// Row i is message i, and every message has its row: MessageOf indexes the table.
consteval bool EveryMessageInItsRow() {
  if (std::size(Messages) != static_cast<std::size_t>(TMessageId::Count)) return false;
  for (std::size_t i = 0; i < std::size(Messages); ++i) {
    if (static_cast<std::size_t>(Messages[i].Id) != i) return false;
  }
  return true;
}
static_assert(EveryMessageInItsRow(), "Messages: one row per TMessageId, in its order");

constexpr const TMessage& MessageOf(TMessageId id) {
  return Messages[static_cast<std::size_t>(id)];
}

// Every failure of the program is an EKinoqError: a message of the table with its arguments.
// what() is its Japanese text with the arguments put in (UTF-8). ErrorNumber() is the system's
// errno behind the failure (0: none) and Detail() a library's own words for it (empty: none);
// neither is part of what(), so that each rendering puts them its own way.
class EKinoqError : public std::runtime_error {
 public:
  explicit EKinoqError(TMessageId message, std::vector<std::string> args = {}, int errorNumber = 0,
                       std::string detail = {});
  const TMessage& Message() const { return MessageOf(message_); }
  const std::vector<std::string>& Args() const { return args_; }
  int ErrorNumber() const { return errorNumber_; }
  const std::string& Detail() const { return detail_; }

 private:
  TMessageId message_;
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

// The Japanese text of message with args put in, as EKinoqError's what() holds it.
std::string MessageText(TMessageId message, const std::vector<std::string>& args = {});

// The program's own words, as a Detail, for a path that names something other than a regular
// file (a device, a FIFO).
inline constexpr const char* NotRegularFile = N_("not a regular file");

// Replaces the "%s" and "%d" of pattern by args in order, in one pass: the arguments are taken
// literally and never scanned again. Placeholders beyond the arguments stay as they are.
std::string FormatMessage(std::string_view pattern, const std::vector<std::string>& args);
std::string FormatMessage(std::string_view pattern, std::string_view arg);

// A number as the messages give it: "1,234,567".
std::string GroupedDigits(std::uint64_t n);

// A picture's size as the messages give it: "640 × 480".
std::string SizeText(long long width, long long height);

// The text of an error report: the message, with "." appended when it is not empty and its
// last byte sorts after "." (UTF-8 trail bytes do, so every Japanese ending gets one).
std::string ReportText(std::string_view message);

// Any failure as the program's message: an EKinoqError as it is, else the program's words for
// running out of memory, an internal error or an unknown one.
EKinoqError ErrorOf(std::exception_ptr error);

// The text of ErrorOf(error) (before the full stop of ReportText).
std::string ErrorMessage(std::exception_ptr error);
