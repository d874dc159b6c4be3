// The names of the files an export writes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportFormats.h"

// What the names of every file an export writes begin with.
inline constexpr std::string_view FileNamePrefix = "Kinoq";

// "Kinoq%2.2d." + extension for number (1 to 16): Kinoq01.bmp ... Kinoq16.bmp by default.
std::string FrameFileName(int number,
                          std::string_view extension = FormatExtension(TExportFormat::Bmp));

// folder, then "/" unless folder is empty or already ends in "/", then name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// The path of frame file number in folder.
std::string FramePath(const std::string& folder, int number,
                      std::string_view extension = FormatExtension(TExportFormat::Bmp));

// The name of sheet's file without its folder and extension ("a/IMG_01.jpg": "IMG_01"), or ""
// when that is no name of a file inside a folder ("", ".", "..": from "..jpg", "-", "a/").
std::string SheetStem(const std::string& sheet);

// The path of the animation of the sixteen frames in folder: the sheet's stem (SheetStem), mark
// and extension, or Kinoq, mark and extension where the sheet gives no stem.
std::string AnimationPath(const std::string& folder, std::string_view extension,
                          const std::string& sheet = {}, std::string_view mark = {});

// Every name WriteExport writes, in every format: Kinoq01.bmp ... Kinoq16.bmp, Kinoq01.png ...
// Kinoq16.png, Kinoq.gif, Kinoq.webp. The sweep of leftover temporary files looks for these
// alone (files/TemporaryNames.h).
std::span<const std::string> ExportFileNames();

// ExportFileNames, and fileName (an animation's name of the user's choice) unless empty or among
// them.
std::vector<std::string> ExportFileNames(const std::string& fileName);
