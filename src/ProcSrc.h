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
