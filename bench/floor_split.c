/* The floor for the benchmark: the least a program can do to split a sheet with libjpeg. It
 * decodes the whole sheet at once (BGR straight from the library; grayscale quantized to 236
 * levels, as the export does) and writes each frame file with one fwrite.
 * Usage: floor_split SHEET.jpg FOLDER */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_split SHEET.jpg FOLDER\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) return 1;
  struct jpeg_decompress_struct cinfo;
  struct jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  const int gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (gray) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width, h = cinfo.output_height;
  const size_t pixel = cinfo.output_components;
  unsigned char* sheet = malloc(w * h * pixel);
  while (cinfo.output_scanline < h) {
    JSAMPROW row = sheet + cinfo.output_scanline * w * pixel;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }

  const int large = w == 1280;
  const int x0 = large ? 16 : 8, y0 = large ? 44 : 6, cw = large ? 320 : 160,
            ch = large ? 240 : 120;
  const int fw = large ? 288 : 144, fh = large ? 216 : 108;
  const size_t data = (size_t)fw * 3 * fh, size = 54 + data;
  unsigned char* file = calloc(size, 1);
  const unsigned int header[] = {(unsigned)size, 0, 54, 40, (unsigned)fw, (unsigned)fh};
  file[0] = 'B', file[1] = 'M';
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < 4; ++b) file[2 + 4 * i + b] = (unsigned char)(header[i] >> (8 * b));
  file[26] = 1, file[28] = 24;
  for (int b = 0; b < 4; ++b) file[34 + b] = (unsigned char)(data >> (8 * b));

  for (int n = 0; n < 16; ++n) {
    const int left = x0 + cw * (n % 4), top = y0 + ch * (n / 4);
    for (int y = 0; y < fh; ++y) {
      unsigned char* out = file + 54 + (size_t)(fh - 1 - y) * fw * 3;
      if (top + y >= (int)h) {
        memset(out, 0, (size_t)fw * 3);
        continue;
      }
      const unsigned char* src = sheet + ((size_t)(top + y) * w + left) * pixel;
      const int inside = left + fw <= (int)w ? fw : (int)w - left;
      memset(out, 0, (size_t)fw * 3);
      if (gray) {
        for (int x = 0; x < inside; ++x) {
          const unsigned char v = cinfo.colormap[0][src[x]];
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
      } else if (inside > 0) {
        memcpy(out, src, (size_t)inside * 3);
      }
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/Kinoq%02d.bmp", argv[2], n + 1);
    FILE* out = fopen(path, "wb");
    if (!out || fwrite(file, 1, size, out) != size || fclose(out) != 0) return 1;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(in);
  free(file);
  free(sheet);
  return 0;
}
