/*
 * Computes a picture row by row, compresses it with libjpeg into memory and, if the recipe asks,
 * alters the finished bytes. The pixels come from fixed formulas and a seeded generator, so equal
 * recipes give equal pixels. Compression settings build on one another and must be complete before
 * jpeg_start_compress. The changes to the finished file come last: first the announced size, then
 * the cut.
 */
#include "TestSheets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace {

// Owns the compressor and its output buffer. libjpeg keeps pointers to error, out and size, so an
// object must stay where it was built. The buffer comes from malloc inside libjpeg, hence free,
// and out and size are final only after jpeg_finish_compress.
struct TCompressor {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  TCompressor() {
    cinfo.err = jpeg_std_error(&error);  // fatal errors exit: the sheets are always valid
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
  }
  ~TCompressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

std::uint8_t Clamp(double v) {
  // Limits the value before the cast, as converting a double outside the range is undefined. The
  // fraction is dropped: 130.9 gives 130.
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Rewrites the size in the frame header (SOF0 or SOF2).
void AnnounceSize(TBytes& jpeg, int width, int height) {
  // Starts behind the two-byte start marker. After the frame marker come two length bytes and one
  // precision byte, then height and width, high byte first: a height of 1024 is stored as 04 00.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return;
    }
  }
  throw std::runtime_error("no frame header");
}

// The first count scans of a progression that sends every AC coefficient of every component
// alone, first at 1/512 of its value, then a bit more at a time.
std::vector<jpeg_scan_info> OneCoefficientScans(int components, int count) {
  constexpr int kFirstShift = 9;
  std::vector<jpeg_scan_info> scans;
  // Ss, Se, Ah and Al stay 0, which sends the DC values at full precision in one scan.
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int c = 0; c < components; ++c) dc.component_index[c] = c;
  scans.push_back(dc);
  for (int shift = kFirstShift; shift >= 0; --shift) {
    for (int k = 1; k < DCTSIZE2; ++k) {
      for (int c = 0; c < components; ++c) {
        jpeg_scan_info ac{};
        ac.comps_in_scan = 1;
        ac.component_index[0] = c;
        ac.Ss = ac.Se = k;
        // Ah is 0 in a coefficient's first scan; a refinement must name the shift of the scan
        // before it. At shift 8 that is Ah 9 and Al 8.
        ac.Ah = shift == kFirstShift ? 0 : shift + 1;
        ac.Al = shift;
        scans.push_back(ac);
      }
    }
  }
  // Three components give 1 + 10 x 63 x 3 = 1891 scans; a larger count gets just those.
  if (count < static_cast<int>(scans.size())) scans.resize(static_cast<std::size_t>(count));
  return scans;
}

}  // namespace

TBytes MakeSheetJpeg(const TSheetRecipe& recipe) {
  TCompressor c;
  jpeg_compress_struct& cinfo = c.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(recipe.Width);
  cinfo.image_height = static_cast<JDIMENSION>(recipe.Height);
  cinfo.input_components = recipe.Grayscale ? 1 : recipe.Cmyk ? 4 : 3;
  cinfo.in_color_space = recipe.Grayscale ? JCS_GRAYSCALE : recipe.Cmyk ? JCS_CMYK : JCS_RGB;
  // Fills in the parameters from in_color_space, so each choice of the recipe has to follow it.
  // jpeg_set_colorspace also resets the sampling factors, which is why those are set after it.
  jpeg_set_defaults(&cinfo);
  if (recipe.Cmyk && recipe.Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, recipe.Quality, TRUE);
  if (!recipe.Grayscale && !recipe.Cmyk) {
    cinfo.comp_info[0].h_samp_factor = recipe.HSample;
    cinfo.comp_info[0].v_samp_factor = recipe.VSample;
  }
  if (recipe.Progressive) jpeg_simple_progression(&cinfo);
  // num_components is known only after the colour space is set. The vector lives to the end of the
  // function because libjpeg keeps the pointer to its data while compressing.
  const std::vector<jpeg_scan_info> scans = OneCoefficientScans(cinfo.num_components, recipe.Scans);
  if (recipe.Scans > 0) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  cinfo.restart_in_rows = recipe.RestartRows;
  if (recipe.RestartRows == 0) cinfo.restart_interval = static_cast<unsigned>(recipe.RestartBlocks);
  jpeg_start_compress(&cinfo, TRUE);

  const int channels = cinfo.input_components;
  std::vector<JSAMPLE> row(static_cast<std::size_t>(recipe.Width) * channels);
  std::uint32_t noise = 12345 + 7919u * static_cast<std::uint32_t>(recipe.Seed);
  // Another seed turns the colours round (modulo 256) and changes the noise.
  const int shift = 47 * recipe.Seed;
  for (int y = 0; y < recipe.Height; ++y) {
    for (int x = 0; x < recipe.Width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The top eight bits give noise from -8 to 7.9375.
      const double n = static_cast<double>(noise >> 24) / 16.0 - 8.0;
      const double blob =
          60.0 * std::sin(x * 0.023 + std::cos(y * 0.017) * 3.0) * std::cos(y * 0.031 - x * 0.007);
      // Tiles of 37 x 29 pixels, bright on every fifth diagonal, give hard edges: at x = 185, y =
      // 0 the sum is 5, so 50 is added.
      const double edge = ((x / 37 + y / 29) % 5 == 0) ? 50.0 : 0.0;
      JSAMPLE* p = &row[static_cast<std::size_t>(x) * channels];
      // The shift is added after clamping so that it wraps instead of saturating: with seed 1, a
      // clamped 230 becomes 277, stored as 21.
      p[0] = static_cast<JSAMPLE>(Clamp(128 + blob + edge + n + (x - y) * 0.05) + shift);
      if (channels >= 3) {
        p[1] = static_cast<JSAMPLE>(Clamp(110 - blob * 0.7 + n + y * 0.08) + 2 * shift);
        p[2] = Clamp(90 + blob * 0.4 - edge + n + x * 0.06);
      }
      if (channels == 4) p[3] = Clamp(40 + edge);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);

  TBytes bytes(c.out, c.out + c.size);
  // The header is rewritten before the cut, while it is certain to be complete.
  if (recipe.AnnouncedWidth > 0) AnnounceSize(bytes, recipe.AnnouncedWidth, recipe.AnnouncedHeight);
  if (recipe.KeepFraction < 1.0)
    bytes.resize(static_cast<std::size_t>(bytes.size() * recipe.KeepFraction));
  return bytes;
}

std::string WriteSheetJpeg(const TTestFolder& folder, const TSheetRecipe& recipe) {
  const std::string path = folder / (recipe.Name + ".jpg");
  WriteFileBytes(path, MakeSheetJpeg(recipe));
  return path;
}
