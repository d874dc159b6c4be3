// kinoquad-export's words in the user's language: English texts, translated through gettext
// (domain "kinoquad-export"; po/ja.po, and the core's messages generated from
// src/messages/Messages.h).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "messages/Messages.h"

inline constexpr const char* kTextDomain = "kinoquad-export";

// Takes the language of the environment (setlocale) and the catalogues under localeDir
// (LOCALE/LC_MESSAGES/kinoquad-export.mo).
void UseLanguage(const std::string& localeDir);

// The translation of an English text, or the text itself.
const char* Tr(const char* english);

// The core's messages in English; the Japanese of msg:: is their translation, which the build
// writes into the catalogue (CorePo.cpp), so the Japanese texts exist once.
struct TCoreText {
  std::string_view Japanese;
  const char* English;
};
inline constexpr TCoreText kCoreTexts[] = {
    {msg::FileOpen, "cannot open file %s"},
    {msg::FileCreate, "cannot create file %s"},
    {msg::FolderCreate, "cannot create folder %s"},
    {msg::ReadError, "read error"},
    {msg::WriteError, "write error"},
    {msg::JpegError, "JPEG error #%d"},
    {msg::CmykJpeg, "CMYK JPEG files are not supported"},
    {msg::ColorSpace, "JPEG files of this colour space are not supported"},
    {msg::TooLarge, "the picture is too large (%s)"},
    {msg::TooManyScans, "the JPEG file has too many scans (more than %s)"},
    {msg::NoTimers, "no timer available"},
    {msg::OutOfMemory, "out of memory"},
    {msg::NotEnoughMemory, "not enough memory to read the picture (%s needed, limit %s)"},
    {msg::FileTooLarge, "the JPEG file is too large (more than %s bytes)"},
    {msg::EncodeError, "cannot convert the picture to %s"},
    {msg::Internal, "internal error: %s"},
    {msg::Unknown, "unknown error"},
};

// The reason of a failure in the user's language: its message, then the system's words for its
// errno after ": " and the library's own words in brackets. A format that is none of the core's
// is taken as an English text of kinoquad-export's own.
std::string FailureText(std::exception_ptr error);
