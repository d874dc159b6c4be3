// The user's language on a terminal: English texts translated through gettext (domain
// "kinoquad"): the programs' own from po/ja.po, the core's messages from their table
// (messages/Messages.h), written into the catalogue by kinoq_core_po.
#pragma once

#include <string>

inline constexpr const char* TextDomain = "kinoquad";

// Takes the language of the environment (setlocale of LC_CTYPE and LC_MESSAGES, all that the
// texts use) and the catalogues under localeDir (LOCALE/LC_MESSAGES/kinoquad.mo).
void UseLanguage(const std::string& localeDir);

// The same, once it is needed, the catalogues' folder asked then: loading the locale costs
// about a tenth of a small sheet's export, and an export that says nothing needs none. A text
// said (Tr) takes only what it needs: nothing where no catalogue can apply (the locale for
// messages is C or POSIX, or C.UTF-8 without LANGUAGE).
void UseLanguageWhenNeeded(std::string (*localeDir)());
// Takes the whole language now if it waits (which characters print, for names, and the texts'):
// before threads start that may say something, since setting the locale is not safe while
// another thread uses it.
void LanguageNeeded();

// The catalogues as installed beside the running program (PREFIX/bin/../share/locale), so that
// an installed copy anywhere and the build tree (which lays them out the same) find theirs; the
// installation's own folder when the program's path cannot be read.
std::string LocaleDirBesideProgram();

// The translation of an English text, or the text itself.
const char* Tr(const char* english);
