#include "picture/FrameDecode.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "picture/JpegDecompressor.h"

namespace {

int IMCUWidth(const jpeg_decompress_struct& cinfo) {
  return cinfo.max_h_samp_factor * cinfo.min_DCT_scaled_size;
}

// Columns a crop keeps left and right of rect, so that rect's pixels are the full decode's. At
// a crop's edges the library makes pixels as at the picture's: the fancy upsampler takes no
// chroma from past them (a column each side), and the block smoothing of a picture of several
// scans none from the two blocks to the left (at most two iMCUs; to the right it reads on).
int LeftMargin(const jpeg_decompress_struct& cinfo) {
  return 1 + (SeveralScans(cinfo) ? 2 * IMCUWidth(cinfo) : 0);
}
constexpr int kRightMargin = 1;

// Rows handed to libjpeg in one call where they go straight into the bitmap.
constexpr int kRowsPerRead = 16;
// Rows handed to libjpeg in one call where each is then copied into its cells: one, still in the
// first-level cache when it is copied (a block of 16 cost a sheet 1 to 3 % more).
constexpr int kCellRowsPerRead = 1;

// The part of a picture that a decode of rect keeps: rows top to bottom, and, when x0 > 0 or
// x1 < the width, columns x0 to x1 before the library moves x0 left to an iMCU boundary.
struct TPartBounds {
  int Top = 0, Bottom = 0;
  int X0 = 0, X1 = 0;
};

TPartBounds PartBounds(const jpeg_decompress_struct& cinfo, const TSheetRect& rect, bool quantize) {
  const int width = static_cast<int>(cinfo.image_width);  // the output's, at full size
  const int height = static_cast<int>(cinfo.image_height);
  const int left = std::clamp(rect.Left, 0, width);
  const int right = std::clamp(rect.Right, left, width);
  TPartBounds b;
  b.Top = std::clamp(rect.Top, 0, height);
  b.Bottom = std::clamp(rect.Bottom, b.Top, height);
  b.X1 = width;
  // Dithering runs along whole rows, so the 8-bit output is never cropped.
  if (!quantize && right > left) {
    b.X0 = std::max(0, left - LeftMargin(cinfo));
    b.X1 = std::min(width, right + kRightMargin);
  }
  return b;
}

bool Crop(TDecompressor& d, JDIMENSION& x, JDIMENSION& width) {
  if (setjmp(d.error.jump)) return false;
  jpeg_crop_scanline(&d.cinfo, &x, &width);
  return true;
}

bool Skip(TDecompressor& d, JDIMENSION count) {
  if (setjmp(d.error.jump)) return false;
  jpeg_skip_scanlines(&d.cinfo, count);
  return true;
}

// Reads up to count rows into rows[0] ... rows[count - 1]; got tells how many.
bool ReadSome(TDecompressor& d, JSAMPROW* rows, JDIMENSION count, JDIMENSION& got) {
  if (setjmp(d.error.jump)) return false;
  got = jpeg_read_scanlines(&d.cinfo, rows, count);
  return true;
}

// Reads count rows into rows[0] ... rows[count - 1].
void Read(TDecompressor& d, JSAMPROW* rows, JDIMENSION count) {
  while (count > 0) {
    JDIMENSION got = 0;
    if (!ReadSome(d, rows, count, got)) d.Throw();
    rows += got;
    count -= got;
  }
}

bool Finish(TDecompressor& d) {
  if (setjmp(d.error.jump)) return false;
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

// Reads count rows and throws them away.
void Discard(TDecompressor& d, int count, std::vector<JSAMPLE>& scratch) {
  JSAMPROW row = scratch.data();
  for (int i = 0; i < count; ++i) {
    Read(d, &row, 1);
  }
}

// The width of a part's crop: its left edge moves left to an iMCU boundary.
int CropWidth(const jpeg_decompress_struct& cinfo, const TPartBounds& b) {
  return std::min(static_cast<int>(cinfo.image_width), b.X1 - b.X0 + IMCUWidth(cinfo));
}

// A part decode under way: started from the header the load read, cropped to the columns it
// keeps, and read down row by row.
class TPartDecode {
 public:
  TPartDecode(TJPEGImage& image, const TSheetRect& rect, int displayBitsPerPixel)
      : header_(image.HeaderForDecode()), d_(*header_) {
    quantize_ = CheckedQuantize(d_.cinfo, displayBitsPerPixel);
    severalScans_ = SeveralScans(d_.cinfo);
    if (!StartDecompress(d_, quantize_)) d_.Throw();
    height_ = static_cast<int>(d_.cinfo.output_height);
    bounds_ = PartBounds(d_.cinfo, rect, quantize_);
    JDIMENSION x = 0, width = d_.cinfo.output_width;
    if (bounds_.X0 > 0 || bounds_.X1 < static_cast<int>(width)) {
      x = static_cast<JDIMENSION>(bounds_.X0);
      width = static_cast<JDIMENSION>(bounds_.X1 - bounds_.X0);
      if (!Crop(d_, x, width)) d_.Throw();  // moves x left to an iMCU boundary
    }
    left_ = static_cast<int>(x);
    width_ = static_cast<int>(width);
    scratch_.resize(static_cast<std::size_t>(width_) * d_.cinfo.output_components);
  }

  int Left() const { return left_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const TPartBounds& Bounds() const { return bounds_; }
  TPixelFormat Format() const { return quantize_ ? TPixelFormat::pf8bit : TPixelFormat::pf24bit; }
  int BytesPerPixel() const { return d_.cinfo.output_components; }
  std::vector<TPaletteEntry> Palette() const {
    return quantize_ ? ColourMap(d_.cinfo) : std::vector<TPaletteEntry>{};
  }

  // Goes down to row y (at most the picture's height), past the rows above it: skipped in
  // 24-bit output, read and thrown away in the 8-bit, whose dithering runs down from the top.
  void MoveTo(int y) {
    const int at = static_cast<int>(d_.cinfo.output_scanline);
    if (y <= at) return;
    // A skip that reaches the end of the picture would end the decode without reading the
    // markers after the last row, so the last row of the picture is always read.
    const int skip = quantize_ ? 0 : std::max(0, std::min(y, height_ - 1) - at);
    if (skip > 0 && !Skip(d_, static_cast<JDIMENSION>(skip))) d_.Throw();
    Discard(d_, y - at - skip, scratch_);
  }

  // Reads the next count rows into rows[0] ... rows[count - 1].
  void ReadRows(JSAMPROW* rows, int count) { Read(d_, rows, static_cast<JDIMENSION>(count)); }

  // Ends the decode and tells how it went (part.Warning, part.CutShort).
  void End(TSheetPart& part) {
    // A single scan is read no further: the decoder is destroyed mid-picture. Damage met on the
    // way down to the part's last row is still told.
    if (!severalScans_) {
      if (d_.error.pub.num_warnings > 0) part.Warning = d_.error.firstWarning;
      part.CutShort = d_.source.exhausted;
      return;
    }
    // The coefficients of a picture of several scans are all read before its first row; the
    // rest is only entropy-decoded (the two-pass quantizer cannot skip, so there it is read),
    // and the decode finishes as the full one does, reading the markers up to the end.
    const int rest = height_ - static_cast<int>(d_.cinfo.output_scanline);
    if (rest > 0) {
      if (d_.cinfo.two_pass_quantize && quantize_) {
        Discard(d_, rest, scratch_);
      } else {
        if (rest > 1 && !Skip(d_, static_cast<JDIMENSION>(rest - 1))) d_.Throw();
        Discard(d_, 1, scratch_);
      }
    }
    // Asked before the finish, which frees the coefficients' bookkeeping with the picture; the
    // input was all read before the first row.
    part.CutShort = !ReadWhole(d_);
    if (!Finish(d_)) d_.Throw();
    if (d_.error.pub.num_warnings > 0) part.Warning = d_.error.firstWarning;
  }

 private:
  std::unique_ptr<TDecompressor> header_;
  TDecompressor& d_;
  bool quantize_ = false;
  bool severalScans_ = false;
  int height_ = 0;
  TPartBounds bounds_;
  int left_ = 0;
  int width_ = 0;
  std::vector<JSAMPLE> scratch_;
};

TSheetRect CellsRect(const TSheetCells& c) {
  return {c.Left, c.Top, c.Left + (c.Across - 1) * c.StepX + c.Width,
          c.Top + (c.Down - 1) * c.StepY + c.Height};
}

// The memory of a cells decode that holds rows rows of cells at once, side by side or stacked,
// as SheetPartMemory counts.
std::uint64_t CellsMemory(const TJPEGImage& image, const TSheetCells& cells,
                          int displayBitsPerPixel, int rows) {
  return image.FromHeader([&](const jpeg_decompress_struct& header) {
    const bool quantize = CheckedQuantize(header, displayBitsPerPixel);
    const TPartBounds b = PartBounds(header, CellsRect(cells), quantize);
    const TPixelFormat format = quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
    // The block of scratch rows beside the cells.
    return image.HeldBytes() + LibraryMemory(header, quantize) +
           TBitmap::ImageSize(CropWidth(header, b), kCellRowsPerRead, format) +
           std::max(TBitmap::ImageSize(cells.Across * cells.Width, rows * cells.Height, format),
                    TBitmap::ImageSize(cells.Width, cells.Across * rows * cells.Height, format));
  });
}

}  // namespace

TSheetPart DecodeSheetPart(TJPEGImage& image, const TSheetRect& rect, int displayBitsPerPixel) {
  TPartDecode decode(image, rect, displayBitsPerPixel);
  const int top = decode.Bounds().Top, bottom = decode.Bounds().Bottom;
  TSheetPart part;
  part.Left = decode.Left();
  part.Top = top;
  // Every row of the part is read below, so its pixels need no clearing first.
  part.Bitmap.AssignUncleared(decode.Width(), bottom - top, decode.Format());
  part.Bitmap.SetPalette(decode.Palette());
  decode.MoveTo(top);
  JSAMPROW rows[kRowsPerRead];
  for (int y = 0; y < bottom - top;) {
    const int n = std::min(kRowsPerRead, bottom - top - y);
    for (int i = 0; i < n; ++i) rows[i] = part.Bitmap.ScanLine(y + i);
    decode.ReadRows(rows, n);
    y += n;
  }
  decode.End(part);
  return part;
}

namespace {

// Where row y of bitmap holds cell `across` of cells laid side by side, as on the sheet.
std::uint8_t* SideBySide(TBitmap& bitmap, int y, int across, const TSheetCells& cells) {
  return bitmap.ScanLine(y) +
         static_cast<std::size_t>(across * cells.Width) * bitmap.BytesPerPixel();
}

// Decodes cells row of cells by row of cells: row down goes into the bitmap into(down, decode),
// the row `row` of cell (across, down) at line(bitmap, down, across, row); done(down) is told of
// each once it is whole. Returns the part without its bitmap: only the warning and the
// cut-short file.
template <class TInto, class TLine, class TDone>
TSheetPart DecodeCellRows(TJPEGImage& image, const TSheetCells& cells, int displayBitsPerPixel,
                          const TInto& into, const TLine& line, const TDone& done) {
  if (cells.Across < 1 || cells.Down < 1 || cells.Width < 1 || cells.Height < 1 ||
      cells.StepX < cells.Width || cells.StepY < cells.Height) {
    throw std::invalid_argument("DecodeSheetCells: cells that overlap or are empty");
  }
  TPartDecode decode(image, CellsRect(cells), displayBitsPerPixel);
  const int pictureWidth = static_cast<int>(image.Width()), height = decode.Height();
  const int bytes = decode.BytesPerPixel();
  const std::size_t cellBytes = static_cast<std::size_t>(cells.Width) * bytes;
  // What lies outside the picture is black: zero, or an index past the colour map's at most
  // 236 colours.
  const bool outside = !CellsRect(cells).Within(pictureWidth, height);
  const int fill = decode.Format() == TPixelFormat::pf8bit ? 0xFF : 0;

  // Rows come from the library into scratch rows, each then copied into its cells: a bitmap's,
  // placed where the library writes rows fastest.
  TBitmap block;
  block.AssignUncleared(decode.Width(), kCellRowsPerRead, decode.Format());
  JSAMPROW rows[kCellRowsPerRead];
  for (int i = 0; i < kCellRowsPerRead; ++i) rows[i] = block.ScanLine(i);
  // What of each column of cells lies in the picture, the same on every row: its bytes, where
  // they go in a cell's row and where they come from in a decoded row.
  struct TSpan {
    std::size_t Bytes = 0, To = 0, From = 0;
  };
  std::vector<TSpan> spans(static_cast<std::size_t>(cells.Across));
  for (int across = 0; across < cells.Across; ++across) {
    const int x = cells.Left + across * cells.StepX;
    const int from = std::max(x, 0), to = std::min(x + cells.Width, pictureWidth);
    if (to <= from) continue;
    spans[static_cast<std::size_t>(across)] = {
        static_cast<std::size_t>(to - from) * bytes, static_cast<std::size_t>(from - x) * bytes,
        static_cast<std::size_t>(from - decode.Left()) * bytes};
  }
  for (int down = 0; down < cells.Down; ++down) {
    TBitmap& bitmap = into(down, decode);
    if (outside) {
      for (int across = 0; across < cells.Across; ++across) {
        for (int y = 0; y < cells.Height; ++y) {
          std::memset(line(bitmap, down, across, y), fill, cellBytes);
        }
      }
    }
    const int cellTop = cells.Top + down * cells.StepY;
    const int top = std::clamp(cellTop, 0, height);
    const int bottom = std::clamp(cellTop + cells.Height, top, height);
    decode.MoveTo(top);
    for (int y = top; y < bottom;) {
      const int n = std::min(kCellRowsPerRead, bottom - y);
      decode.ReadRows(rows, n);
      for (int i = 0; i < n; ++i, ++y) {
        for (int across = 0; across < cells.Across; ++across) {
          const TSpan& span = spans[static_cast<std::size_t>(across)];
          if (span.Bytes == 0) continue;
          std::memcpy(line(bitmap, down, across, y - cellTop) + span.To, rows[i] + span.From,
                      span.Bytes);
        }
      }
    }
    done(down);
  }
  TSheetPart part;
  decode.End(part);
  return part;
}

}  // namespace

TSheetPart DecodeSheetCells(TJPEGImage& image, const TSheetCells& cells, int displayBitsPerPixel) {
  TBitmap bitmap;
  const auto into = [&](int down, const TPartDecode& decode) -> TBitmap& {
    if (down == 0) {
      // Every pixel is written below, decoded or filled, so none needs clearing first.
      bitmap.AssignUncleared(cells.Across * cells.Width, cells.Down * cells.Height,
                             decode.Format());
      bitmap.SetPalette(decode.Palette());
    }
    return bitmap;
  };
  const auto line = [&](TBitmap& b, int down, int across, int row) {
    return SideBySide(b, down * cells.Height + row, across, cells);
  };
  TSheetPart part = DecodeCellRows(image, cells, displayBitsPerPixel, into, line, [](int) {});
  part.Bitmap = std::move(bitmap);
  return part;
}

TSheetPart DecodeSheetCellRows(TJPEGImage& image, const TSheetCells& cells, int displayBitsPerPixel,
                               TCellsOrder order,
                               const std::function<void(int down, const TBitmap& row)>& decoded) {
  const bool stacked = order == TCellsOrder::StackedUpsideDown;
  TBitmap row;
  const auto into = [&](int down, const TPartDecode& decode) -> TBitmap& {
    if (down == 0) {
      if (stacked) {
        row.AssignUncleared(cells.Width, cells.Across * cells.Height, decode.Format());
      } else {
        row.AssignUncleared(cells.Across * cells.Width, cells.Height, decode.Format());
      }
      row.SetPalette(decode.Palette());
    }
    return row;
  };
  const auto line = [&](TBitmap& b, int, int across, int y) {
    if (stacked) return b.ScanLine(across * cells.Height + cells.Height - 1 - y);
    return SideBySide(b, y, across, cells);
  };
  return DecodeCellRows(image, cells, displayBitsPerPixel, into, line,
                        [&](int down) { decoded(down, row); });
}

TPixelFormat DecodedFormat(const TJPEGImage& image, int displayBitsPerPixel) {
  const bool quantize = image.FromHeader([&](const jpeg_decompress_struct& header) {
    return std::uint64_t{CheckedQuantize(header, displayBitsPerPixel)};
  }) != 0;
  return quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
}

std::uint64_t SheetPartMemory(const TJPEGImage& image, const TSheetRect& rect,
                              int displayBitsPerPixel) {
  return image.FromHeader([&](const jpeg_decompress_struct& header) {
    const bool quantize = CheckedQuantize(header, displayBitsPerPixel);
    const TPartBounds b = PartBounds(header, rect, quantize);
    return image.HeldBytes() + LibraryMemory(header, quantize) +
           TBitmap::ImageSize(CropWidth(header, b), b.Bottom - b.Top,
                              quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  });
}

std::uint64_t SheetCellsMemory(const TJPEGImage& image, const TSheetCells& cells,
                               int displayBitsPerPixel) {
  return CellsMemory(image, cells, displayBitsPerPixel, cells.Down);
}

std::uint64_t SheetCellRowsMemory(const TJPEGImage& image, const TSheetCells& cells,
                                  int displayBitsPerPixel) {
  return CellsMemory(image, cells, displayBitsPerPixel, 1);
}
