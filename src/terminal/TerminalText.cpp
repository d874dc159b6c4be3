/*
 * Lays out a program's arguments for getopt and words its usage errors and version text.
 * TGetoptLine keeps its own copies of the arguments and resets getopt's globals, and Last and
 * Operands then go by the optind that getopt has advanced. A rejected option becomes an
 * EUsageError, translated as it is constructed, which ReportUsage writes out through a TTextSink.
 */
#include "terminal/TerminalText.h"

#include <algorithm>
#include <cstdint>

#include <getopt.h>

#include "files/SafeFile.h"
#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

constexpr const char* kUnknownOption = N_("unrecognized option %s");
constexpr const char* kInvalidOption = N_("invalid option -- %s");
constexpr const char* kSeeHelp = N_("Try '%s --help' for more information.");
constexpr const char* kLicence =
    N_("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
       "This is free software: you are free to change and redistribute it.\n"
       "There is NO WARRANTY, to the extent permitted by law.\n");

}  // namespace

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
  // optopt is an unknown short option's byte (negative past ASCII, as getopt keeps it), told by
  // itself: within a cluster ("-xv") given is not the argument read. It is 0 for an unknown long
  // option, and a long option's code when given a value it takes none of (past 127 but for -h's).
  if (optopt != 0 && optopt < 128) {
    return EUsageError(kInvalidOption,
                       {QuotedNameAlways(std::string(1, static_cast<char>(optopt)))});
  }
  return EUsageError(kUnknownOption, {QuotedNameAlways(given)});
}

bool ReportUsage(std::string_view program, const EUsageError& error, const TTextSink& err) {
  const std::string text = error.what();
  const std::string name(program);
  bool written = true;
  for (std::size_t start = 0; start < text.size();) {
    // Past the last newline find gives npos, cut to the text's size: "a\nb" yields 0 to 1, then 2
    // to 3.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // err stands first, so that the remaining lines are still written after one has failed.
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
  // Pointers are taken only once texts_ is complete, since growing it could move the characters
  // they point to.
  for (std::string& text : texts_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
  // 0 rather than 1 makes glibc's getopt start afresh, dropping its place in a line scanned
  // before.
  optind = 0;
  opterr = 0;
}

// Needs a getopt call first: optind is 0 until then.
std::string TGetoptLine::Last() const {
  return argv_[optind - 1];
}

std::vector<std::string> TGetoptLine::Operands() const {
  // The closing null is left out, as no string can be made from it.
  return std::vector<std::string>(argv_.begin() + optind, argv_.end() - 1);
}
