// The 4 x 4 sheet: its two layouts and the routine that copies one frame out of it.
#pragma once

#include "picture/Bitmap.h"

struct TSheetLayout {
  int XOffset;     // left edge of frame 0
  int YOffset;     // top edge of frame 0
  int CellWidth;   // from one frame to the next, across
  int CellHeight;  // from one row of frames to the next, down
  int FrameWidth;
  int FrameHeight;
};

// A sheet exactly this wide is cut in the large layout; any other width in the small one.
inline constexpr int LargeSheetWidth = 1280;
inline constexpr TSheetLayout LargeLayout{16, 44, 320, 240, 288, 216};
inline constexpr TSheetLayout SmallLayout{8, 6, 160, 120, 144, 108};
inline constexpr int FrameCount = 16;

inline const TSheetLayout& LayoutForWidth(int sheetWidth) {
  return sheetWidth == LargeSheetWidth ? LargeLayout : SmallLayout;
}

// The sheet pixel at the top left of frame index: column index rem 4, row index quot 4 (both
// truncated towards zero, as the layout rule says).
struct TFramePoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TFramePoint&) const = default;
};
constexpr TFramePoint FrameOrigin(int index, const TSheetLayout& L) {
  return {L.XOffset + L.CellWidth * (index % 4), L.YOffset + L.CellHeight * (index / 4)};
}

// The rectangle frame index covers.
constexpr TSheetRect FrameRect(int index, const TSheetLayout& L) {
  const TFramePoint origin = FrameOrigin(index, L);
  return {origin.X, origin.Y, origin.X + L.FrameWidth, origin.Y + L.FrameHeight};
}

// The rectangle that the sixteen frames of a layout cover together.
constexpr TSheetRect FramesRect(const TSheetLayout& L) {
  const TFramePoint last = FrameOrigin(FrameCount - 1, L);
  return {L.XOffset, L.YOffset, last.X + L.FrameWidth, last.Y + L.FrameHeight};
}

// The same layout counted from the pixel (left, top) of the sheet instead of its corner: for a
// bitmap that holds only part of the sheet.
constexpr TSheetLayout LayoutFrom(const TSheetLayout& L, int left, int top) {
  TSheetLayout moved = L;
  moved.XOffset -= left;
  moved.YOffset -= top;
  return moved;
}

// The sixteen frames as cells of the sheet (DecodeSheetCells decodes only those), and the layout
// of the bitmap that holds them side by side, without the gaps between them.
constexpr TSheetCells FrameCells(const TSheetLayout& L) {
  return {L.XOffset, L.YOffset, L.CellWidth, L.CellHeight, L.FrameWidth, L.FrameHeight, 4, 4};
}
constexpr TSheetLayout CellsLayout(const TSheetLayout& L) {
  return {0, 0, L.FrameWidth, L.FrameHeight, L.FrameWidth, L.FrameHeight};
}

// Copies frame Index (row by row, 0 at the top left) of SourceCanvas into the top-left
// FrameWidth x FrameHeight pixels of DestCanvas, unscaled. Pixels whose source lies outside the
// sheet, and everything of DestCanvas outside that rectangle, are left as they are.
// DestCanvas is 24-bit or the display format; SourceCanvas any format.
void CopyFrame(int Index, int XOffset, int YOffset, int CellWidth, int CellHeight, int FrameWidth,
               int FrameHeight, TBitmap& DestCanvas, const TBitmap& SourceCanvas);

inline void CopyFrame(int Index, const TSheetLayout& L, TBitmap& DestCanvas,
                      const TBitmap& SourceCanvas) {
  CopyFrame(Index, L.XOffset, L.YOffset, L.CellWidth, L.CellHeight, L.FrameWidth, L.FrameHeight,
            DestCanvas, SourceCanvas);
}
