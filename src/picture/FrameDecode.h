// Decoding only the part of a sheet that its frames need. The export reads a few rows and
// columns of a sheet that may be far larger; the pixels it gets are exactly those of a full
// TJPEGImage::DecodeTo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "picture/Bitmap.h"
#include "picture/JpegImage.h"

// Decoded sheet pixels: Bitmap's pixel (x, y) is the sheet's pixel (Left + x, Top + y). Its
// format and palette are those DecodeTo gives for the same display depth.
// Warning is the library's text of the first warning of the decode (damaged or truncated data
// that it decoded past), empty when it decoded clean. CutShort tells that the file ended before
// the decode had what it read: rows of the part (or, for a file of several scans, scans) came
// out as the library fills missing data. A progressive file that lacks only its end-of-image
// marker is not cut short.
struct TSheetPart {
  TBitmap Bitmap;
  int Left = 0;
  int Top = 0;
  std::string Warning;
  bool CutShort = false;
};

// Decodes at least the pixels of rect that lie inside the picture (the part may reach a little
// beyond rect, never beyond the picture), each exactly as DecodeTo(bitmap, displayBitsPerPixel)
// gives it. A file of one scan is read only down to rect's last row (and the iMCU row after
// it), so damage below that goes unnoticed; a file of several scans is read to its end and
// finished, so that a picture DecodeTo refuses is refused here too. For 24-bit output the
// columns outside rect and a margin and the rows above it are skipped; the 8-bit output is dithered
// along whole rows from the top, so there only the rows below rect are saved. The decode goes on
// from the header the load read (TJPEGImage::HeaderForDecode), so that a sheet's header is read
// once. Failures: those of DecodeTo, and msg::ReadError for a body read as decoded
// (TBodyRead::AsDecoded) that fails to read or ends before its size.
TSheetPart DecodeSheetPart(TJPEGImage& image, const TSheetRect& rect, int displayBitsPerPixel);

// Decodes only the cells, as DecodeSheetPart decodes their rectangle (the same pixels, the same
// end, warning and cut-short file), into one bitmap of Across * Width by Down * Height that
// holds them side by side without the gaps between them: cell (a, d) at (a * Width,
// d * Height). Pixels of a cell outside the picture are black (in 8-bit output an index past the
// colour map). The rows between the cells are skipped as those above them are. Throws
// std::invalid_argument for cells that overlap or are empty.
TSheetPart DecodeSheetCells(TJPEGImage& image, const TSheetCells& cells, int displayBitsPerPixel);

// How DecodeSheetCellRows lays out a row of cells in its bitmap: side by side, as on the sheet,
// or stacked, the first on top, each upside down (its last row first): the order in which a BMP
// file stores a frame's rows, so that each frame is one block of the bitmap.
enum class TCellsOrder { SideBySide, StackedUpsideDown };

// Decodes the cells as DecodeSheetCells does, one row of cells at a time: each row, once whole,
// is handed to decoded(down, row), valid only during the call, and the next is decoded into the
// same memory. The bitmap is Across * Width by Height, cell (a, down) at (a * Width, 0), side by
// side; Width by Across * Height, cell (a, down) at (0, a * Height), stacked. Returns the end's
// warning and cut-short file, without a bitmap. A failure thrown by decoded ends the decode there.
TSheetPart DecodeSheetCellRows(TJPEGImage& image, const TSheetCells& cells, int displayBitsPerPixel,
                               TCellsOrder order,
                               const std::function<void(int down, const TBitmap& row)>& decoded);

// The format the decodes above give image's pixels in: 8-bit where they are quantized (a grayscale
// sheet, or a display of 8 bits or less), else 24-bit. Read from the header the load read.
// Failures: the refusals of DecodeMemory.
TPixelFormat DecodedFormat(const TJPEGImage& image, int displayBitsPerPixel);

// The memory DecodeSheetPart(image, rect, displayBitsPerPixel) takes at its peak, as
// TJPEGImage::DecodeMemory counts it, from the header the load read. Failures: those of
// DecodeMemory.
std::uint64_t SheetPartMemory(const TJPEGImage& image, const TSheetRect& rect,
                              int displayBitsPerPixel);

// The memory DecodeSheetCells(image, cells, displayBitsPerPixel) takes at its peak, as
// SheetPartMemory counts it.
std::uint64_t SheetCellsMemory(const TJPEGImage& image, const TSheetCells& cells,
                               int displayBitsPerPixel);

// The memory DecodeSheetCellRows(image, cells, displayBitsPerPixel, ...) takes at its peak in
// either order, as SheetPartMemory counts it: a row of cells held at a time.
std::uint64_t SheetCellRowsMemory(const TJPEGImage& image, const TSheetCells& cells,
                                  int displayBitsPerPixel);
