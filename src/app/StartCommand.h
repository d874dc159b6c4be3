// kinoquad's command line, `kinoquad [SHEET]`, and what the program says on the terminal, in the
// user's language (terminal/TerminalText.h). Read before the display is opened, so that --help
// and a mistyped option are answered without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "messages/Messages.h"
#include "terminal/TerminalText.h"

inline constexpr std::string_view KinoquadProgram = "kinoquad";

// Exit statuses besides the event loop's own 0.
inline constexpr int ExitNoDisplay = 1;   // no display, or one that refused or did not answer
inline constexpr int ExitBadCommand = 2;  // the command line cannot be run

// The English texts; po/ja.po holds their Japanese.
constexpr const char* kKinoquadHelp =
    N_("Usage: kinoquad [OPTION]... [SHEET]\n"
       "Show, play and split the frames of a 16-frame JPEG sheet (4 x 4 shots) in a\n"
       "window, and write them out as Kinoq01.bmp to Kinoq16.bmp. The windows speak\n"
       "Japanese. With SHEET, the main window starts with the sheet and, for the\n"
       "frames, the sheet's own folder, and presses OK.\n"
       "\n"
       "  -h, --help     display this help and exit\n"
       "  -v, --version  output version information and exit\n"
       "\n"
       "Exit status: 0 the main window was closed; 1 no display could be opened;\n"
       "2 the command line cannot be run.\n");
constexpr const char* kOneSheetOnly = N_("%s: only one sheet can be opened");
constexpr const char* kNoDisplay =
    N_("no display: set DISPLAY or WAYLAND_DISPLAY to the one to use");
constexpr const char* kDisplayRefused = N_("cannot open the display %s");
constexpr const char* kDisplayNoAnswer = N_("the display %s does not answer");

struct TStartCommand {
  std::optional<std::string> Sheet;
};

// Reads the arguments (without the program's name). Returns what to start with, or the exit
// status once the command line has been answered: help and version written to out (status 0,
// or 1 when they could not be written), a command line that cannot be run reported to err
// (ExitBadCommand).
std::variant<TStartCommand, int> ReadStartCommand(const std::vector<std::string>& args,
                                                  const TTextSink& out, const TTextSink& err);
