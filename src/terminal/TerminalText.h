// What the two programs say on a terminal, in the user's language (terminal/Language.h).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/Language.h"  // what says them: Tr and the language's set-up

// Where a program's text goes; false when it could not be written. Not an ostream: setting up
// the standard streams costs a short-lived program about a third of a millisecond.
using TTextSink = std::function<bool(std::string_view)>;

// Writes straight to the descriptor, so that a failure (a closed pipe, with SIGPIPE ignored)
// shows; errno tells why.
TTextSink DescriptorSink(int fd);

// A command line that cannot be run; nothing has been done. what() says why, in the user's
// language, one line for each thing refused.
class EUsageError : public std::runtime_error {
 public:
  // english is one of the programs' own texts: translated, then args put in.
  explicit EUsageError(const char* english, const std::vector<std::string>& args = {});
  // Lines already in the user's language.
  explicit EUsageError(const std::string& text) : std::runtime_error(text) {}
  explicit EUsageError(const std::vector<std::string>& lines);
};

// The refusal of an option that getopt_long did not take: given as written on the command line,
// optopt as getopt_long set it (the byte of an unknown short option, 0 for a long one). Either is
// quoted (QuotedNameAlways).
EUsageError UnknownOption(const std::string& given, int optopt);

// Writes a usage error's lines, each under the program's name, then where to find help.
bool ReportUsage(std::string_view program, const EUsageError& error, const TTextSink& err);

// A command line as getopt_long reads it: the program's name, then the arguments. Making one
// starts a fresh scan (getopt's state reset, also on a second call) with getopt's own messages
// off: the programs say theirs.
class TGetoptLine {
 public:
  TGetoptLine(std::string_view program, const std::vector<std::string>& args);
  TGetoptLine(const TGetoptLine&) = delete;
  TGetoptLine& operator=(const TGetoptLine&) = delete;

  int Count() const { return static_cast<int>(texts_.size()); }
  char** Values() { return argv_.data(); }
  // The argument getopt_long read last, as written (an option, with its value if joined).
  std::string Last() const;
  // What is not an option, in order, once getopt_long has returned -1 (it moves them last).
  std::vector<std::string> Operands() const;

 private:
  std::vector<std::string> texts_;
  std::vector<char*> argv_;  // into texts_, then nullptr
};

// GNU --version: the program and the version, the copyright, the licence, no warranty.
std::string VersionText(std::string_view program, std::string_view version);
