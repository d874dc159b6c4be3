// PNG frame files through libspng: 8-bit RGB, the frame's pixels.
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "modules/ModuleSide.h"

namespace {

struct TSpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
  void operator()(void* buffer) const { std::free(buffer); }
};

void Check(int error) {
  if (error == 0 || error == SPNG_EOI) return;
  if (error == SPNG_EMEM) throw std::bad_alloc();
  throw ELibraryFailure(spng_strerror(error));
}

void EncodePng(const TFrameView& frame, const TModuleSink& sink) {
  const std::unique_ptr<spng_ctx, TSpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(frame.Width());
  header.height = static_cast<std::uint32_t>(frame.Height());
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  Check(spng_set_ihdr(ctx.get(), &header));
  // zlib's largest memory level: a few hundred bytes smaller per frame at the same speed.
  Check(spng_set_option(ctx.get(), SPNG_IMG_MEM_LEVEL, 9));

  // Row by row: blue, green, red in the frame, red, green, blue in the file.
  Check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  const std::size_t rowBytes = static_cast<std::size_t>(frame.Width()) * 3;
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* bgr = frame.ScanLine(y);
    for (std::size_t i = 0; i < rowBytes; i += 3) {
      row[i] = bgr[i + 2];
      row[i + 1] = bgr[i + 1];
      row[i + 2] = bgr[i];
    }
    Check(spng_encode_row(ctx.get(), row.data(), rowBytes));
  }

  std::size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, TSpngFree> png(spng_get_png_buffer(ctx.get(), &size, &error));
  Check(error);
  if (!png) throw ELibraryFailure("");
  WriteToSink(sink, static_cast<const std::uint8_t*>(png.get()), size);
}

TModuleStatus Encode(const TModuleFrame* frames, std::int32_t, const TModuleSettings*,
                     const TModuleSink* sink) noexcept {
  return Guarded([&] { EncodePng(TFrameView(frames[0]), *sink); });
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 4000 x 3000, photo-like and random pixels: zlib's state (some 450 KB at
// the memory level above) and the file, held in spng's buffer with room to double and copied
// once. Random pixels, whose file is as large as their bytes, took up to 9 bytes a pixel besides
// the frame. With the frame and the heap's slack (ExportMemory), this is 13 % over random pixels
// at 2000 x 1500, and up to 2.3 times over the smallest frames, where zlib's state is the most.
std::uint64_t Memory(std::int32_t width, std::int32_t height, std::int32_t,
                     const TModuleSettings*) noexcept {
  return std::uint64_t{10} * width * height + (std::uint64_t{640} << 10);
}

constexpr TEncoderTable kTable{EncoderTableVersion, Encode, Memory, LastFailureText};

}  // namespace

KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
  return &kTable;
}
