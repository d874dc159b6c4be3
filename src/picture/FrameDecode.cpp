#include "picture/FrameDecode.h"

#include <algorithm>
#include <vector>

#include "picture/JpegDecompressor.h"

namespace {

// Pictures the full decode refuses (or treats specially) go to it, so that they are refused
// with the same words; its limit on size is far above any sheet.
constexpr long long kFullDecodeAbove = 100'000'000;

// Columns of margin kept on each side of a crop, in iMCU columns (16 pixels for 4:2:0). Fancy
// upsampling takes one chroma sample from the neighbour and block smoothing reaches two blocks
// further, so four keeps every pixel of rect as the full decode makes it.
constexpr int kCropMarginIMCUs = 4;

// Rows handed to libjpeg in one call.
constexpr int kRowsPerRead = 16;

// The settings of the full decode (TJPEGImage::DecodeTo); false after a libjpeg error.
bool Start(TDecompressor& d, bool quantize) {
  if (setjmp(d.error.jump)) return false;
  j_decompress_ptr cinfo = &d.cinfo;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->do_block_smoothing = TRUE;
  if (quantize) {
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
    // The library quantizes one channel in one pass whatever this says; saying it lets the rows
    // below the part be skipped, which the two-pass quantizer does not allow.
    if (cinfo->out_color_space == JCS_GRAYSCALE) cinfo->two_pass_quantize = FALSE;
  } else {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(cinfo);
  return true;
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

std::vector<TPaletteEntry> ColourMap(const jpeg_decompress_struct& cinfo) {
  std::vector<TPaletteEntry> palette(static_cast<std::size_t>(cinfo.actual_number_of_colors));
  const bool gray = cinfo.out_color_components == 1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i].Red = cinfo.colormap[0][i];
    palette[i].Green = cinfo.colormap[gray ? 0 : 1][i];
    palette[i].Blue = cinfo.colormap[gray ? 0 : 2][i];
  }
  return palette;
}

}  // namespace

TSheetPart DecodeSheetPart(const TJPEGImage& image, const TSheetRect& rect,
                           int displayBitsPerPixel) {
  const std::vector<std::uint8_t>& data = image.Data();
  TDecompressor d(data.data(), data.size());
  if (!ReadHeader(d)) d.Throw();
  const J_COLOR_SPACE out = d.cinfo.out_color_space;  // the library's default for this file
  if ((out != JCS_RGB && out != JCS_GRAYSCALE) ||
      static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height > kFullDecodeAbove) {
    TSheetPart whole;
    image.DecodeTo(whole.Bitmap, displayBitsPerPixel);
    return whole;
  }
  const bool quantize = out == JCS_GRAYSCALE || displayBitsPerPixel <= 8;
  if (!Start(d, quantize)) d.Throw();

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
  return part;
}
