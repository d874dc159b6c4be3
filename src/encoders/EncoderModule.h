// The encoders' modules: one shared library per format, linked to the format's own libraries
// and opened when the format is first written, so that neither program loads them at start.
// Modules are found in one folder at a path fixed at build time relative to the program (the
// build tree lays them out as the install does), never through a search path.
#pragma once

#include <string>

#include "modules/EncoderTable.h"

// A module: its file in the modules' folder without ".so", and the format as messages name it.
struct TModuleName {
  const char* File;
  const char* Format;
};

inline constexpr TModuleName PngModule{"png", "PNG"};
inline constexpr TModuleName GifModule{"gif", "GIF"};
inline constexpr TModuleName WebpModule{"webp", "WebP"};
inline constexpr TModuleName Mp4Module{"mp4", "MP4"};
inline constexpr TModuleName ApngModule{"apng", "APNG"};

// The modules' folder of this program: its own folder and the path fixed at build time.
// Throws std::system_error when the program's own path cannot be read.
std::string ModuleFolder();

// The module's table, opened on the first call of any thread and kept. A missing or broken module,
// a library of it missing or too old, or a table of another version fails with
// msg::EncoderModule naming the format, with the loader's own words; the next call tries again.
const TEncoderTable& EncoderModule(const TModuleName& module);
