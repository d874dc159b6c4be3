// The export of one sheet: the sixteen frame files, as the convert button writes them.
#pragma once

#include <string>

class TMemoryBudget;

// Loads the sheet, chooses the layout by the header's width, decodes what the frames need as on
// a display of more than 8 bits per pixel and writes Kinoq01.bmp ... Kinoq16.bmp into folder
// (the current folder when empty), stopping at the first file that fails. With makeFolder the
// folder is created, when missing, once the sheet has decoded: a sheet that fails leaves none.
// With a budget, the sheet takes its need (SheetPartMemory) from it once the header is read,
// before the rest of the file, and holds it to the end.
// Failures: those of TJPEGImage::LoadFromFile, SheetPartMemory, TMemoryBudget::Acquire,
// DecodeSheetPart and SaveFrameFile, and msg::FolderCreate.
void ExportSheet(const std::string& sheetFile, const std::string& folder, bool makeFolder = false,
                 TMemoryBudget* budget = nullptr);
