// Running an outside program through the shell and reading what it prints.
#pragma once

#include <string>

#include "TestFolder.h"

// text as one word of a shell command.
std::string ShellQuoted(const std::string& text);

// What command prints on standard output. Throws std::runtime_error when it cannot be run or
// does not exit with 0.
TBytes CommandOutput(const std::string& command);
std::string CommandText(const std::string& command);
