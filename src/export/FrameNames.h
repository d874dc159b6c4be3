// The names of the files an export writes.
#pragma once

#include <string>
#include <string_view>

#include "export/ExportFormats.h"

// What the names of every file an export writes begin with (and so the names of their temporary
// files: see files/TemporaryNames.h).
inline constexpr std::string_view FileNamePrefix = "Kinoq";

// "Kinoq%2.2d." + extension for number (1 to 16): Kinoq01.bmp ... Kinoq16.bmp by default.
std::string FrameFileName(int number,
                          std::string_view extension = FormatExtension(TExportFormat::Bmp));

// folder, then "/" unless folder is empty or already ends in "/", then name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// The path of frame file number in folder.
std::string FramePath(const std::string& folder, int number,
                      std::string_view extension = FormatExtension(TExportFormat::Bmp));

// The path of the animation of the sixteen frames in folder: Kinoq. + extension.
std::string AnimationPath(const std::string& folder, std::string_view extension);
