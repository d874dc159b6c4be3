// Running an outside program through the shell and reading what it prints.
#pragma once

#include <string>
#include <vector>

#include "TestFolder.h"

// text as one word of a shell command.
std::string ShellQuoted(const std::string& text);

// What command prints on standard output. Throws std::runtime_error when it cannot be run or
// does not exit with 0.
TBytes CommandOutput(const std::string& command);
std::string CommandText(const std::string& command);

// The lines of text, without their newlines; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);
