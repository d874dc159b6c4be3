#include "terminal/TerminalText.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <getopt.h>
#include <libintl.h>

#include "files/SafeFile.h"
#include "messages/Messages.h"

namespace {

constexpr const char* kUnknownOption = "unrecognized option '%s'";
constexpr const char* kInvalidOption = "invalid option -- '%s'";
constexpr const char* kSeeHelp = "Try '%s --help' for more information.";
constexpr const char* kLicence =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

void UseLanguage(const std::string& localeDir) {
  std::setlocale(LC_ALL, "");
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

std::string LocaleDirBesideProgram(const char* fallback) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fallback;
  return (program.parent_path().parent_path() / "share/locale").string();
}

const char* Tr(const char* english) {
  LanguageNeeded();
  return dgettext(TextDomain, english);
}

TTextSink DescriptorSink(int fd) {
  return [fd](std::string_view text) {
    return WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
}

EUsageError::EUsageError(const char* english, const std::vector<std::string>& args)
    : std::runtime_error(FormatMessage(Tr(english), args)) {}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

EUsageError::EUsageError(const std::vector<std::string>& lines) : EUsageError(Joined(lines)) {}

EUsageError UnknownOption(const std::string& given, int optopt) {
  if (optopt > 0 && optopt < 128 && std::isgraph(optopt)) {
    return EUsageError(kInvalidOption, {std::string(1, static_cast<char>(optopt))});
  }
  return EUsageError(kUnknownOption, {given});
}

bool ReportUsage(std::string_view program, const EUsageError& error, const TTextSink& err) {
  const std::string text = error.what();
  const std::string name(program);
  bool written = true;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    written = err(name + ": " + text.substr(start, end - start) + "\n") && written;
    start = end + 1;
  }
  return err(FormatMessage(Tr(kSeeHelp), name) + "\n") && written;
}

std::string VersionText(std::string_view program, std::string_view version) {
  return std::string(program) + " (Kinoquad) " + std::string(version) +
         "\nCopyright (C) 2026 The Kinoquad developers.\n" + Tr(kLicence);
}

TGetoptLine::TGetoptLine(std::string_view program, const std::vector<std::string>& args) {
  texts_.reserve(args.size() + 1);
  texts_.emplace_back(program);
  texts_.insert(texts_.end(), args.begin(), args.end());
  for (std::string& text : texts_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
  optind = 0;
  opterr = 0;
}

std::string TGetoptLine::Last() const {
  return argv_[optind - 1];
}

std::vector<std::string> TGetoptLine::Operands() const {
  return std::vector<std::string>(argv_.begin() + optind, argv_.end() - 1);
}
