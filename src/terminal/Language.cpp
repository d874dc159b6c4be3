#include "terminal/Language.h"

#include <clocale>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <libintl.h>

void UseLanguage(const std::string& localeDir) {
  // Only what the texts use: which characters print (LC_CTYPE), and the language of the
  // programs' texts and the system's words for an error (LC_MESSAGES). Numbers and sizes are
  // written the same in every locale, and each further category costs a start-up a few page
  // faults.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(TextDomain, localeDir.c_str());
  bind_textdomain_codeset(TextDomain, "UTF-8");
}

namespace {

std::string (*waitingLocaleDir)() = nullptr;
std::once_flag languageTaken;

}  // namespace

void UseLanguageWhenNeeded(std::string (*localeDir)()) {
  waitingLocaleDir = localeDir;
}

void LanguageNeeded() {
  if (!waitingLocaleDir) return;
  std::call_once(languageTaken, [] { UseLanguage(waitingLocaleDir()); });
}

std::string LocaleDirBesideProgram() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return KINOQ_LOCALEDIR;
  return (program.parent_path().parent_path() / "share/locale").string();
}

const char* Tr(const char* english) {
  LanguageNeeded();
  return dgettext(TextDomain, english);
}
