// kinoquad-export's words for failures, in the user's language (terminal/TerminalText.h).
#pragma once

#include <exception>
#include <string>

#include "terminal/TerminalText.h"

// The reason of a failure in the user's language: its message, then the system's words for its
// errno after ": " and the library's own words in brackets. The paths in it are quoted
// (terminal/QuotedName.h). A message about subject itself (the sheet that could not be opened),
// told under subject's name, leaves the name out.
std::string FailureText(std::exception_ptr error, const std::string& subject = {});
