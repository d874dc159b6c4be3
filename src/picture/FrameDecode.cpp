#include "picture/FrameDecode.h"

#include <algorithm>
#include <memory>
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

// Rows handed to libjpeg in one call.
constexpr int kRowsPerRead = 16;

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

}  // namespace

TSheetPart DecodeSheetPart(TJPEGImage& image, const TSheetRect& rect, int displayBitsPerPixel) {
  const std::unique_ptr<TDecompressor> header = image.HeaderForDecode();
  TDecompressor& d = *header;
  const bool quantize = CheckedQuantize(d.cinfo, displayBitsPerPixel);
  const bool severalScans = SeveralScans(d.cinfo);
  if (!StartDecompress(d, quantize)) d.Throw();

  const int height = static_cast<int>(d.cinfo.output_height);
  const TPartBounds bounds = PartBounds(d.cinfo, rect, quantize);
  const int top = bounds.Top, bottom = bounds.Bottom;
  JDIMENSION cropX = 0, cropWidth = d.cinfo.output_width;
  if (bounds.X0 > 0 || bounds.X1 < static_cast<int>(cropWidth)) {
    cropX = static_cast<JDIMENSION>(bounds.X0);
    cropWidth = static_cast<JDIMENSION>(bounds.X1 - bounds.X0);
    if (!Crop(d, cropX, cropWidth)) d.Throw();  // moves cropX left to an iMCU boundary
  }

  TSheetPart part;
  part.Left = static_cast<int>(cropX);
  part.Top = top;
  // Every row of the part is read below, so its pixels need no clearing first.
  part.Bitmap.AssignUncleared(static_cast<int>(cropWidth), bottom - top,
                              quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (quantize) part.Bitmap.SetPalette(ColourMap(d.cinfo));
  std::vector<JSAMPLE> scratch(static_cast<std::size_t>(cropWidth) * d.cinfo.output_components);

  // A skip that reaches the end of the picture would end the decode without reading the markers
  // after the last row, so the last row of the picture is always read.
  const int skipAbove = quantize ? 0 : std::min(top, height - 1);
  if (skipAbove > 0 && !Skip(d, static_cast<JDIMENSION>(skipAbove))) d.Throw();
  Discard(d, top - skipAbove, scratch);

  JSAMPROW rows[kRowsPerRead];
  for (int y = 0; y < bottom - top;) {
    const int n = std::min(kRowsPerRead, bottom - top - y);
    for (int i = 0; i < n; ++i) rows[i] = part.Bitmap.ScanLine(y + i);
    Read(d, rows, static_cast<JDIMENSION>(n));
    y += n;
  }

  // A single scan is read no further: the decoder is destroyed mid-picture. Damage met on the
  // way down to the frames' last row is still told.
  if (!severalScans) {
    if (d.error.pub.num_warnings > 0) part.Warning = d.error.firstWarning;
    part.CutShort = d.source.exhausted;
    return part;
  }

  // The coefficients of a picture of several scans are all read before its first row; the rest
  // is only entropy-decoded (the two-pass quantizer cannot skip, so there it is read), and the
  // decode finishes as the full one does, reading the markers up to the end.
  if (bottom < height) {
    if (d.cinfo.two_pass_quantize && quantize) {
      Discard(d, height - bottom, scratch);
    } else {
      if (height - bottom > 1 && !Skip(d, static_cast<JDIMENSION>(height - bottom - 1))) {
        d.Throw();
      }
      Discard(d, 1, scratch);
    }
  }
  // Asked before the finish, which frees the coefficients' bookkeeping with the picture; the
  // input was all read before the first row.
  part.CutShort = !ReadWhole(d);
  if (!Finish(d)) d.Throw();
  if (d.error.pub.num_warnings > 0) part.Warning = d.error.firstWarning;
  return part;
}

std::uint64_t SheetPartMemory(const TJPEGImage& image, const TSheetRect& rect,
                              int displayBitsPerPixel) {
  return image.FromHeader([&](const jpeg_decompress_struct& header) {
    const bool quantize = CheckedQuantize(header, displayBitsPerPixel);
    const TPartBounds b = PartBounds(header, rect, quantize);
    // The crop's left edge moves left by less than an iMCU.
    const int width =
        std::min(static_cast<int>(header.image_width), b.X1 - b.X0 + IMCUWidth(header));
    return image.HeldBytes() + LibraryMemory(header, quantize) +
           TBitmap::ImageSize(width, b.Bottom - b.Top,
                              quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  });
}
