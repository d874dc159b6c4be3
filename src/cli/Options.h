// kinoquad-export's command line: its options, its exit statuses and its own texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ExportSheet.h"
#include "terminal/TerminalText.h"

// Exit statuses; a run stopped by signal N exits with 128 + N.
inline constexpr int ExitWritten = 0;  // every sheet was written
inline constexpr int ExitFailed = 1;   // a sheet failed, or a report could not be printed
inline constexpr int ExitUsage = 2;    // the command line cannot be run

constexpr std::string_view kProgram = "kinoquad-export";

// The English texts; po/ja.po holds their Japanese.
constexpr const char* kHelp =
    "Usage: kinoquad-export [OPTION]... SHEET...\n"
    "Cut 16-frame JPEG sheets (4 x 4 shots) into their frames: Kinoq01.bmp to\n"
    "Kinoq16.bmp, 24-bit BMP files. A sheet 1280 pixels wide gives frames of\n"
    "288 x 216 pixels, a sheet of any other width frames of 144 x 108.\n"
    "One sheet is written into the output folder itself. Several are written each\n"
    "into a sub-folder named after the sheet's file name without its extension;\n"
    "a name that makes no such folder (\"..jpg\", \"...jpg\", \"-\") gives sheet-N,\n"
    "N the sheet's place among the sheets. Missing folders are created, files of\n"
    "the same name replaced. SHEET \"-\" reads a sheet from standard input.\n"
    "The rows below the frames are not checked, so a sheet damaged only below the\n"
    "frames exports; a sheet decoded past damaged data is exported with a warning,\n"
    "as is a sheet too small for its frames (what lies past its edge is black).\n"
    "A sheet whose file ends before the data of its frames fails.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FOLDER  the output folder (the current folder by default); -o -\n"
    "                       writes one sheet's animation to standard output\n"
    "  -j, --jobs=N         sheets exported at once (one per processor by default)\n"
    "      --subfolders     a sub-folder for every sheet, also for a single one\n"
    "      --strict         fail a sheet that would have a warning, writing nothing\n"
    "      --format=FORMAT  bmp (the default) or png: sixteen frame files;\n"
    "                       gif or webp: one animation, Kinoq.gif or Kinoq.webp\n"
    "      --speed=SPEED    the animation's speed: high (125 ms a frame, the\n"
    "                       default) or low (250 ms), as the window's buttons\n"
    "      --slow           four times slower (500 or 1000 ms a frame)\n"
    "      --delay=MS       each frame shown MS milliseconds (10 to 10000), in place\n"
    "                       of --speed and --slow\n"
    "      --bounce         play forwards, then back: frames 1 to 16, then 15 to 2\n"
    "      --loop=N         play the animation N times; 0 (the default): forever\n"
    "      --quality=Q      lossy WebP of quality Q (0 to 100); lossless by default\n"
    "      --memory=SIZE    the memory the sheets under way may take together, as\n"
    "                       512M or 2G (half the memory there is by default); a\n"
    "                       sheet waits while its need does not fit, and a sheet\n"
    "                       that alone needs more is not exported\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "The options of an animation (--speed, --slow, --delay, --bounce, --loop,\n"
    "--quality) are refused with a format they do not apply to; option values are\n"
    "taken in either case.\n"
    "\n"
    "Exit status: 0 every sheet was written; 1 a sheet was not written, or a\n"
    "message could not be printed; 2 the command line cannot be run; 128+N stopped\n"
    "by signal N (130 for Ctrl-C): the sheets under way are finished first.\n";

constexpr const char* kNoSheet = "no sheet given";
constexpr const char* kNoFolder = "the output folder must follow %s";
constexpr const char* kNoValue = "a value must follow %s";
constexpr const char* kBadJobs = "%s takes a whole number of 1 or more: %s";
constexpr const char* kBadFormat = "unknown format: %s (bmp, png, gif or webp)";
constexpr const char* kBadSpeed = "unknown speed: %s (high or low)";
constexpr const char* kBadLoop = "%s takes a whole number from 0 to 65535: %s";
constexpr const char* kBadDelay = "%s takes a whole number of milliseconds from 10 to 10000: %s";
constexpr const char* kStdoutFrames =
    "-o - writes an animation to standard output, not %s frame files (--format gif or webp)";
constexpr const char* kStdoutSheets =
    "-o - writes only one sheet to standard output; %s were given";
constexpr const char* kStdoutSubfolders = "-o - writes to standard output, not into --subfolders";
constexpr const char* kBadQuality = "%s takes a whole number from 0 to 100: %s";
constexpr const char* kBadMemory = "%s takes a size such as 512M or 2G: %s";
constexpr const char* kNotAFolder = "%s: not a folder (the output folder must be one)";
constexpr const char* kStdinTwice = "standard input (-) can be read only once";
constexpr const char* kSameFolder = "%s and %s would both be written into the folder %s";
constexpr const char* kProgress = "exporting: %s sheets";
constexpr const char* kDamaged = "warning: exported from damaged data (%s)";
constexpr const char* kWarning = "warning: %s";

struct TExportOptions {
  bool Help = false;
  bool Version = false;
  std::string OutputFolder;  // empty: the current folder
  bool Subfolders = false;   // a sub-folder for a single sheet too
  int Jobs = 0;              // 0: one per processor
  TExportSettings Settings;
  std::uint64_t Memory = 0;  // for the sheets under way together; 0: SystemMemoryLimit()
  std::string MemoryText;    // Memory as given ("1K")
  std::vector<std::string> Sheets;
};

// Reads the arguments (without the program's name) with getopt_long: options and sheets may
// come in any order, "--" ends the options. Throws EUsageError.
TExportOptions ParseArguments(const std::vector<std::string>& args);
