// What an export of a decoded sheet must write, frame by frame, made on the export's own road.
#pragma once

#include <string>
#include <vector>

#include "ProcSrc.h"
#include "TestFolder.h"
#include "export/FrameExport.h"
#include "picture/Bitmap.h"

// The name of frame file number (1 to 16) as users know it, "Kinoq01.bmp" to "Kinoq16.bmp",
// spelt out here rather than asked of the code under test.
std::string FrameName(int number, const std::string& extension = "bmp");

// Forwards and back, as users know it: frames 1 to 16, then 15 to 2 (indexes 0 to 15, 14 to 1),
// before the loop starts again at 1.
inline const std::vector<int> BounceOrder = {0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1};

// Whether two bitmaps have the same size and the same colour at every pixel.
bool SamePixels(const TBitmap& a, const TBitmap& b);

// The folders directly under folder that do not hold all sixteen frame files (FrameName 1 to
// 16): the sheets a batch left half-written.
std::vector<std::string> PartialExports(const std::string& folder);

// The message of a file that cannot be created, for its path as given.
std::string CreateMessage(const std::string& path);

// The bytes of Kinoq01.bmp ... Kinoq16.bmp (index 0 to 15) for sheet cut in layout.
std::vector<TBytes> ExpectedFrameFiles(const TBitmap& sheet, const TSheetLayout& layout);

// Exports of numbered generations of one small-layout sheet (640 x 480, 24-bit), whose pixels
// differ from one generation to the next in every file: for tests that tell an earlier export's
// files from a later one's.
TBitmap GenerationSheet(int generation);

// The export of a generation into folder, as the convert button writes it (or, naming them at
// the end, as kinoquad-export does); returns the failure's message, or "" when all sixteen files
// were written.
std::string ExportGeneration(const std::string& folder, int generation,
                             TFileNaming naming = TFileNaming::OneByOne);

// The bytes of frame file number (1 to 16) of a generation's export.
const TBytes& GenerationFrameBytes(int generation, int number);

// The listing of a folder after a generation's export wrote files first..last.
void AddGenerationFrames(TListing& listing, int generation, int first, int last);
