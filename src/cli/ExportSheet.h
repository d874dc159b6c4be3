// The export of one sheet: the frame files or the animation, as the convert button writes them.
#pragma once

#include <string>
#include <string_view>

#include "export/FrameExport.h"

class TMemoryBudget;

// The sheet name that stands for standard input.
inline constexpr std::string_view StandardInput = "-";
// The output folder that stands for standard output: one sheet's animation is written there.
inline constexpr std::string_view StandardOutput = "-";

struct TExportSettings {
  TExportFormat Format = TExportFormat::Bmp;
  TAnimationSettings Animation;
};

// Loads the sheet (standard input for "-"), chooses the layout by the header's width, decodes
// what the frames need as on a display of more than 8 bits per pixel and writes the export into
// folder (the current folder when empty), stopping at the first file that fails; an animation
// goes to standard output when folder is StandardOutput. The folder is
// created with its parents, when missing, once the sheet has decoded: a sheet that fails to
// decode leaves none. With a budget, the sheet takes its need (SheetPartMemory) from it once the
// header is read, before the rest of the file, and holds it to the end. Returns the library's
// first warning when the decode went past damaged data, else "". Failures: those of
// TJPEGImage::LoadFromFile (LoadFromDescriptor for standard input), SheetPartMemory,
// TMemoryBudget's grant, DecodeSheetPart and WriteExport, msg::FolderCreate, and
// msg::WriteError for standard output.
std::string ExportSheet(const std::string& sheet, const std::string& folder,
                        const TExportSettings& settings = {}, TMemoryBudget* budget = nullptr);
