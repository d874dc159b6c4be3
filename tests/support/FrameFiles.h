// What an export of a decoded sheet must write, frame by frame, made on the export's own road.
#pragma once

#include <vector>

#include "ProcSrc.h"
#include "TestFolder.h"
#include "picture/Bitmap.h"

// The bytes of Kinoq01.bmp ... Kinoq16.bmp (index 0 to 15) for sheet cut in layout.
std::vector<TBytes> ExpectedFrameFiles(const TBitmap& sheet, const TSheetLayout& layout);
