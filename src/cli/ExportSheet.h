// The export of one sheet: the frame files or the animation, as the convert button writes them.
#pragma once

#include <functional>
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
  TExportChoice Choice;  // the frames, their scale, the animation's file name
  bool Strict = false;   // a sheet that would be written with a warning is refused
};

// What was written with a warning; empty strings when nothing was amiss.
struct TSheetWarnings {
  std::string Damage;  // the library's first warning of a decode past damaged data
  std::string Edge;    // the sheet's size, "700 × 300", when the frames reach past its edge
  std::string Need;    // the size the frames need then, "632 × 474"
};

// Called with a sheet's folder once it exists.
using TFolderReady = std::function<void(const std::string& folder)>;

// Loads the sheet (standard input for "-"), chooses the layout by the header's width, decodes
// what the frames need as on a display of more than 8 bits per pixel and writes the export into
// folder (the current folder when empty; settings.Choice: the frames, their scale, the
// animation's name), stopping at the first file that fails; an animation
// goes to standard output when folder is StandardOutput. Frames that reach past the sheet's
// right or bottom edge are written as the windows write them (what lies outside the picture left
// black), and told in the warnings, as is damaged data that the library decoded past; with
// settings.Strict such a sheet fails before anything is written (msg::FramesOutside,
// msg::DamagedData with the library's words). A file that ends before the data of its frames
// fails (msg::CutShort), writing nothing. The folder is created with its parents, when missing:
// for frame files before the decode, which writes each row of frames as it is decoded
// (WriteFramesAsDecoded), for an animation once the sheet has decoded; a sheet that fails before
// a file of it is written leaves none of the folders it made. folderReady is called with the
// folder once it exists, before anything is written into it; what it throws ends the sheet. With a
// budget, the sheet takes its need (SheetCellRowsMemory for frame files, SheetCellsMemory for an
// animation, and ExportMemory) from it once the header is read, before the rest of the file, and
// holds it to the end. A sheet file is read no further than the decode asks
// (TBodyRead::AsDecoded). Failures: those of TJPEGImage::LoadFromFile (LoadFromDescriptor for
// standard input), SheetCellRowsMemory or SheetCellsMemory, TMemoryBudget's grant,
// DecodeSheetCells, WriteFramesAsDecoded and WriteExport, msg::FramesOutside, msg::CutShort,
// msg::DamagedData, msg::FolderCreate, and msg::WriteError for standard output.
TSheetWarnings ExportSheet(const std::string& sheet, const std::string& folder,
                           const TExportSettings& settings = {}, TMemoryBudget* budget = nullptr,
                           const TFolderReady& folderReady = {});
