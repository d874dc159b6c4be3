/*
 * Runs a command line through the shell and collects its standard output as bytes, as a string or,
 * with Lines, as separate lines.
 */
#include "Command.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TBytes CommandOutput(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  TBytes out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.insert(out.end(), buffer, buffer + n);
  }
  const int status = ::pclose(pipe);
  // This is the raw wait status, so death by a signal throws as well as a non-zero exit, and the
  // output read so far is dropped.
  if (status != 0) {
    throw std::runtime_error(command + ": status " + std::to_string(status));
  }
  return out;
}

std::string CommandText(const std::string& command) {
  const TBytes out = CommandOutput(command);
  return {out.begin(), out.end()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
