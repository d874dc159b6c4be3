// kinoquad-export's words in the user's language: English texts, translated through gettext
// (domain "kinoquad-export"): its own from po/ja.po, the core's messages from their table
// (messages/Messages.h), written into the catalogue by kinoq_core_po.
#pragma once

#include <exception>
#include <string>

inline constexpr const char* kTextDomain = "kinoquad-export";

// Takes the language of the environment (setlocale) and the catalogues under localeDir
// (LOCALE/LC_MESSAGES/kinoquad-export.mo).
void UseLanguage(const std::string& localeDir);

// The same, once the first text is said (Tr, FailureText) or LanguageNeeded is called: loading
// the locale costs about a tenth of a small sheet's export, and an export that says nothing
// needs none. localeDir is asked then.
void UseLanguageWhenNeeded(std::string (*localeDir)());
// Takes the language now if it waits: before threads start that may say something, since
// setting the locale is not safe while another thread uses it.
void LanguageNeeded();

// The translation of an English text, or the text itself.
const char* Tr(const char* english);

// The reason of a failure in the user's language: its message, then the system's words for its
// errno after ": " and the library's own words in brackets.
std::string FailureText(std::exception_ptr error);
