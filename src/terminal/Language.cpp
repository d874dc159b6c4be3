#include "terminal/Language.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include <libintl.h>

namespace {

std::string (*waitingLocaleDir)() = nullptr;
std::once_flag charactersTaken, messagesTaken;

// Which characters print (LC_CTYPE): a name's, and those libc converts its translated texts to.
void SetCharacters() {
  std::setlocale(LC_CTYPE, "");
}

// The same, once, for the language taken when needed.
void TakeCharacters() {
  std::call_once(charactersTaken, SetCharacters);
}

// The language of the programs' texts and of the system's words for an error (LC_MESSAGES).
void TakeMessages(const std::string& localeDir) {
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(TextDomain, localeDir.c_str());
  bind_textdomain_codeset(TextDomain, "UTF-8");
}

// Whether any catalogue can apply to the environment's language: not where the locale for
// messages is C or POSIX, where gettext ignores LANGUAGE too, nor where it is C of some codeset
// (C.UTF-8) and LANGUAGE names no language, since no catalogue is made for C.
bool MessagesMayBeTranslated() {
  std::string_view locale = "C";
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale == "C" || locale == "POSIX") return false;
  const char* languages = std::getenv("LANGUAGE");
  return (languages && *languages) || !locale.starts_with("C.");
}

// Takes the language for the texts once, where a catalogue can apply: English texts need no
// locale, and loading one costs a start-up some page faults.
void MessagesNeeded() {
  if (!waitingLocaleDir) return;
  std::call_once(messagesTaken, [] {
    if (!MessagesMayBeTranslated()) return;
    TakeCharacters();
    TakeMessages(waitingLocaleDir());
  });
}

}  // namespace

void UseLanguage(const std::string& localeDir) {
  // Only what the texts use. Numbers and sizes are written the same in every locale, and each
  // further category costs a start-up a few page faults.
  SetCharacters();
  TakeMessages(localeDir);
}

void UseLanguageWhenNeeded(std::string (*localeDir)()) {
  waitingLocaleDir = localeDir;
}

void LanguageNeeded() {
  if (!waitingLocaleDir) return;
  MessagesNeeded();
  TakeCharacters();
}

std::string LocaleDirBesideProgram() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return KINOQ_LOCALEDIR;
  return (program.parent_path().parent_path() / "share/locale").string();
}

const char* Tr(const char* english) {
  MessagesNeeded();
  return dgettext(TextDomain, english);
}
