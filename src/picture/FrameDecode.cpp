#include "picture/FrameDecode.h"

#include <algorithm>
#include <vector>

#include "picture/JpegDecompressor.h"

namespace {

// Columns of margin kept on each side of a crop, in iMCU columns (16 pixels for 4:2:0). Fancy
// upsampling takes one chroma sample from the neighbour and block smoothing reaches two blocks
// further, so four keeps every pixel of rect as the full decode makes it.
constexpr int kCropMarginIMCUs = 4;

// Rows handed to libjpeg in one call.
constexpr int kRowsPerRead = 16;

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

TSheetPart DecodeSheetPart(const TJPEGImage& image, const TSheetRect& rect,
                           int displayBitsPerPixel) {
  const std::vector<std::uint8_t>& data = image.Data();
  TDecompressor d(data.data(), data.size());
  if (!ReadHeader(d)) d.Throw();
  const J_COLOR_SPACE out = d.cinfo.out_color_space;  // the library's default for this file
  if ((out != JCS_RGB && out != JCS_GRAYSCALE) ||
      static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height > MaxDecodePixels) {
    // Refused by the full decode: it says so in its own words.
    TSheetPart whole;
    image.DecodeTo(whole.Bitmap, displayBitsPerPixel);
    return whole;
  }
  const bool quantize = out == JCS_GRAYSCALE || displayBitsPerPixel <= 8;
  if (!StartDecompress(d, quantize)) d.Throw();

  const int width = static_cast<int>(d.cinfo.output_width);
  const int height = static_cast<int>(d.cinfo.output_height);
  const int left = std::clamp(rect.Left, 0, width);
  const int right = std::clamp(rect.Right, left, width);
  const int top = std::clamp(rect.Top, 0, height);
  const int bottom = std::clamp(rect.Bottom, top, height);

  // Dithering runs along whole rows, so the 8-bit output is never cropped.
  JDIMENSION cropX = 0, cropWidth = static_cast<JDIMENSION>(width);
  if (!quantize && right > left) {
    const int margin = kCropMarginIMCUs * d.cinfo.max_h_samp_factor * d.cinfo.min_DCT_scaled_size;
    const int x0 = std::max(0, left - margin);
    const int x1 = std::min(width, right + margin);
    if (x0 > 0 || x1 < width) {
      cropX = static_cast<JDIMENSION>(x0);
      cropWidth = static_cast<JDIMENSION>(x1 - x0);
      if (!Crop(d, cropX, cropWidth)) d.Throw();  // moves cropX left to an iMCU boundary
    }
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

  // The rest is only entropy-decoded (the two-pass quantizer cannot skip, so there it is read),
  // and the decode finishes as the full one does, reading the markers up to the end.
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
  if (!Finish(d)) d.Throw();
  if (d.error.pub.num_warnings > 0) part.Warning = d.error.firstWarning;
  return part;
}
