#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "encoders/FrameEncode.h"
#include "encoders/SharedLibrary.h"
#include "messages/Messages.h"

namespace {

struct TGiflib {
  const TSharedLibrary library{KINOQ_GIF_SONAME, "GIF"};
  KINOQ_LIBRARY_FUNCTION(EGifOpen);
  KINOQ_LIBRARY_FUNCTION(EGifSetGifVersion);
  KINOQ_LIBRARY_FUNCTION(EGifPutScreenDesc);
  KINOQ_LIBRARY_FUNCTION(EGifPutExtensionLeader);
  KINOQ_LIBRARY_FUNCTION(EGifPutExtensionBlock);
  KINOQ_LIBRARY_FUNCTION(EGifPutExtensionTrailer);
  KINOQ_LIBRARY_FUNCTION(EGifGCBToExtension);
  KINOQ_LIBRARY_FUNCTION(EGifPutExtension);
  KINOQ_LIBRARY_FUNCTION(EGifPutImageDesc);
  KINOQ_LIBRARY_FUNCTION(EGifPutLine);
  KINOQ_LIBRARY_FUNCTION(EGifCloseFile);
  KINOQ_LIBRARY_FUNCTION(GifMakeMapObject);
  KINOQ_LIBRARY_FUNCTION(GifFreeMapObject);
};

struct TImagequant {
  const TSharedLibrary library{KINOQ_IMAGEQUANT_SONAME, "GIF"};
  KINOQ_LIBRARY_FUNCTION(liq_attr_create);
  KINOQ_LIBRARY_FUNCTION(liq_attr_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_set_max_colors);
  KINOQ_LIBRARY_FUNCTION(liq_set_speed);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_create);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_add_image);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_quantize);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_image_create_rgba);
  KINOQ_LIBRARY_FUNCTION(liq_image_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_get_palette);
  KINOQ_LIBRARY_FUNCTION(liq_result_destroy);
  // The OpenMP runtime's, when libimagequant was built with it (it then depends on it).
  int (*const omp_get_max_threads)() = library.OptionalFunction<int (*)()>("omp_get_max_threads");
  void (*const omp_set_num_threads)(int) =
      library.OptionalFunction<void (*)(int)>("omp_set_num_threads");
};

// libimagequant's speed (1 slowest, 10 fastest), measured on a photo-like sheet: at 7 the palette
// is 1.1 dB below that of the default (4) in about half the time; 10 lost up to 10 dB on single
// frames. The palette is chosen from every second pixel of every second row: the colours of a
// frame hardly change with a quarter of its pixels.
constexpr int kQuantizeSpeed = 7;
constexpr int kHistogramStep = 2;

struct TLiqFree {
  void operator()(liq_attr* p) const { Opened<TImagequant>().liq_attr_destroy(p); }
  void operator()(liq_histogram* p) const { Opened<TImagequant>().liq_histogram_destroy(p); }
  void operator()(liq_image* p) const { Opened<TImagequant>().liq_image_destroy(p); }
  void operator()(liq_result* p) const { Opened<TImagequant>().liq_result_destroy(p); }
};
template <class T>
using TLiq = std::unique_ptr<T, TLiqFree>;

template <class T>
TLiq<T> Made(T* made) {
  if (!made) throw std::bad_alloc();
  return TLiq<T>(made);
}

void CheckLiq(liq_error error) {
  if (error == LIQ_OK) return;
  if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  throw EKinoqError(msg::EncodeError, {"GIF (#" + std::to_string(error) + ")"});
}

// Every step-th pixel of every step-th row, as RGBA (what libimagequant reads).
std::vector<liq_color> SampleRgba(const TBitmap& frame, int step, int& width, int& height) {
  width = (frame.Width() + step - 1) / step;
  height = (frame.Height() + step - 1) / step;
  std::vector<liq_color> rgba;
  rgba.reserve(std::size_t{1} * width * height);
  for (int y = 0; y < frame.Height(); y += step) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); x += step) {
      const std::uint8_t* p = row + 3 * x;
      rgba.push_back({p[2], p[1], p[0], 255});
    }
  }
  return rgba;
}

// libimagequant runs its loops on OpenMP threads, whose workers then spin waiting for more:
// over sixteen small frames they burnt more processor time than all the rest of the encoder.
// The calling thread's loops run on it alone while this lives (the setting is per thread, so
// sheets exported in parallel are not affected).
class TOneOpenMpThread {
 public:
  explicit TOneOpenMpThread(const TImagequant& liq) : liq_(liq) {
    if (!liq_.omp_get_max_threads || !liq_.omp_set_num_threads) return;
    previous_ = liq_.omp_get_max_threads();
    liq_.omp_set_num_threads(1);
  }
  TOneOpenMpThread(const TOneOpenMpThread&) = delete;
  TOneOpenMpThread& operator=(const TOneOpenMpThread&) = delete;
  ~TOneOpenMpThread() {
    if (previous_ > 0) liq_.omp_set_num_threads(previous_);
  }

 private:
  const TImagequant& liq_;
  int previous_ = 0;
};

// At most 255 colours that serve all the frames, chosen by libimagequant.
std::vector<liq_color> ChoosePalette(const std::vector<TBitmap>& frames) {
  const TImagequant& liq = Opened<TImagequant>();
  const TOneOpenMpThread oneThread(liq);
  const TLiq<liq_attr> attr = Made(liq.liq_attr_create());
  CheckLiq(liq.liq_set_max_colors(attr.get(), 255));
  CheckLiq(liq.liq_set_speed(attr.get(), kQuantizeSpeed));
  const TLiq<liq_histogram> histogram = Made(liq.liq_histogram_create(attr.get()));
  for (const TBitmap& frame : frames) {
    int width = 0, height = 0;
    std::vector<liq_color> rgba = SampleRgba(frame, kHistogramStep, width, height);
    const TLiq<liq_image> image =
        Made(liq.liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    CheckLiq(liq.liq_histogram_add_image(histogram.get(), attr.get(), image.get()));
  }
  liq_result* quantized = nullptr;
  CheckLiq(liq.liq_histogram_quantize(histogram.get(), attr.get(), &quantized));
  const TLiq<liq_result> result(quantized);
  const liq_palette* colors = liq.liq_get_palette(result.get());
  return {colors->entries, colors->entries + colors->count};
}

int Distance(int r, int g, int b, const liq_color& c) {
  return (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b);
}

// The nearest palette entry of a colour, remembered for each cube of 4 x 4 x 4 colours (found
// for the cube's centre): dithering asks for a few thousand distinct cubes, each searched once.
class TNearest {
 public:
  explicit TNearest(const std::vector<liq_color>& palette)
      : palette_(palette), cache_(std::size_t{1} << 18, -1) {}
  int operator()(int r, int g, int b) {
    const std::size_t key = (std::size_t(r >> 2) << 12) | (std::size_t(g >> 2) << 6) | (b >> 2);
    std::int16_t& entry = cache_[key];
    if (entry < 0) {
      const int cr = (r & ~3) + 2, cg = (g & ~3) + 2, cb = (b & ~3) + 2;
      int best = 0;
      int bestDistance = Distance(cr, cg, cb, palette_[0]);
      for (std::size_t c = 1; c < palette_.size(); ++c) {
        const int distance = Distance(cr, cg, cb, palette_[c]);
        if (distance < bestDistance) {
          best = static_cast<int>(c);
          bestDistance = distance;
        }
      }
      entry = static_cast<std::int16_t>(best);
    }
    return entry;
  }

 private:
  const std::vector<liq_color>& palette_;
  std::vector<std::int16_t> cache_;
};

// Maps frame to palette indices with Floyd-Steinberg dithering. With shown (the indices the
// animation shows so far), a pixel whose shown colour is as near to the dithered colour as the
// nearest entry keeps it and gets the index transparent, so that unchanged areas stay
// unchanged instead of dithering anew.
void Remap(const TBitmap& frame, const std::vector<liq_color>& palette, TNearest& nearest,
           const std::vector<std::uint8_t>* shown, int transparent,
           std::vector<std::uint8_t>& indices) {
  const int width = frame.Width();
  // Errors in sixteenths, for this row and the next, one pixel of margin on each side.
  std::vector<int> error(std::size_t{6} * (width + 2), 0);
  int* thisRow = error.data();
  int* nextRow = thisRow + 3 * (width + 2);
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* p = frame.ScanLine(y);
    const std::size_t row = std::size_t{1} * y * width;
    std::fill(nextRow, nextRow + 3 * (width + 2), 0);
    for (int x = 0; x < width; ++x, p += 3) {
      int* e = thisRow + 3 * (x + 1);
      const int r = std::clamp(p[2] + e[0] / 16, 0, 255);
      const int g = std::clamp(p[1] + e[1] / 16, 0, 255);
      const int b = std::clamp(p[0] + e[2] / 16, 0, 255);
      int index = nearest(r, g, b);
      const liq_color* chosen = &palette[index];
      if (shown) {
        const liq_color& old = palette[(*shown)[row + x]];
        if (Distance(r, g, b, old) <= Distance(r, g, b, *chosen)) {
          index = transparent;
          chosen = &old;
        }
      }
      indices[row + x] = static_cast<std::uint8_t>(index);
      const int diff[3] = {r - chosen->r, g - chosen->g, b - chosen->b};
      int* below = nextRow + 3 * (x + 1);
      for (int c = 0; c < 3; ++c) {
        e[3 + c] += diff[c] * 7;
        below[c - 3] += diff[c] * 3;
        below[c] += diff[c] * 5;
        below[c + 3] += diff[c];
      }
    }
    std::swap(thisRow, nextRow);
  }
}

// A giflib encoder writing into memory, closed on every way out.
class TGifStream {
 public:
  TGifStream() {
    int error = 0;
    gif_ = lib_.EGifOpen(this, Write, &error);
    if (!gif_) Fail(error);
    lib_.EGifSetGifVersion(gif_, true);  // GIF89a: delays, transparency, loops
  }
  TGifStream(const TGifStream&) = delete;
  TGifStream& operator=(const TGifStream&) = delete;
  ~TGifStream() {
    if (gif_) lib_.EGifCloseFile(gif_, nullptr);
  }
  const TGiflib& Lib() const { return lib_; }
  GifFileType* Get() const { return gif_; }
  void Check(int result) {
    if (result != GIF_OK) Fail(gif_->Error);
  }
  // The file so far: giflib has handed over every byte once an image's last line is in.
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  std::vector<std::uint8_t> Close() {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (lib_.EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
    return std::move(bytes_);
  }

 private:
  // Called from giflib's C code: nothing may unwind through it.
  static int Write(GifFileType* gif, const GifByteType* data, int length) noexcept {
    auto* self = static_cast<TGifStream*>(gif->UserData);
    try {
      self->bytes_.insert(self->bytes_.end(), data, data + length);
    } catch (...) {
      self->outOfMemory_ = true;
      return 0;
    }
    return length;
  }
  [[noreturn]] void Fail(int error) const {
    if (outOfMemory_ || error == E_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    throw EKinoqError(msg::EncodeError, {"GIF (#" + std::to_string(error) + ")"});
  }

  const TGiflib& lib_ = Opened<TGiflib>();
  std::vector<std::uint8_t> bytes_;
  bool outOfMemory_ = false;
  GifFileType* gif_ = nullptr;
};

struct TColorMapFree {
  void operator()(ColorMapObject* map) const { Opened<TGiflib>().GifFreeMapObject(map); }
};

// Loops times in all: browsers play a GIF once more than its NETSCAPE2.0 count says, so the
// block holds Loops - 1 and is left out for a single run; 0 is forever in both.
void PutLoops(TGifStream& gif, int loops) {
  if (loops == 1) return;
  const int repeats = loops == 0 ? 0 : loops - 1;
  const GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                static_cast<GifByteType>(repeats >> 8)};
  const TGiflib& lib = gif.Lib();
  gif.Check(lib.EGifPutExtensionLeader(gif.Get(), APPLICATION_EXT_FUNC_CODE));
  gif.Check(lib.EGifPutExtensionBlock(gif.Get(), 11, "NETSCAPE2.0"));
  gif.Check(lib.EGifPutExtensionBlock(gif.Get(), 3, count));
  gif.Check(lib.EGifPutExtensionTrailer(gif.Get()));
}

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// One frame: its control block (delay, transparency; each frame stays under the next) and the
// rectangle's indices, row by row.
void PutFrame(TGifStream& gif, int delayCs, int transparent, const TRect& rect,
              std::vector<GifByteType>& pixels) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delayCs;
  control.TransparentColor = transparent;
  const TGiflib& lib = gif.Lib();
  GifByteType extension[4];
  const std::size_t length = lib.EGifGCBToExtension(&control, extension);
  gif.Check(
      lib.EGifPutExtension(gif.Get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  gif.Check(lib.EGifPutImageDesc(gif.Get(), rect.Left, rect.Top, rect.Width, rect.Height, false,
                                 nullptr));
  for (int y = 0; y < rect.Height; ++y) {
    gif.Check(
        lib.EGifPutLine(gif.Get(), pixels.data() + std::size_t{1} * y * rect.Width, rect.Width));
  }
}

// The bounding rectangle of the pixels whose shown index changes; 1 x 1 at the corner when none
// does (a frame still has to carry its delay).
TRect ChangedRect(const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& shown,
                  int transparent, int width, int height) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = std::size_t{1} * y * width;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t index = indices[row + x];
      if (index == transparent || index == shown[row + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

int GifDelayCs(int index, int frameDelayMs) {
  const auto endCs = [frameDelayMs](int frames) {
    return static_cast<int>((std::int64_t{frames} * frameDelayMs + 5) / 10);
  };
  return endCs(index + 1) - endCs(index);
}

std::vector<std::uint8_t> EncodeGif(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings) {
  CheckAnimation(frames, settings);
  const int width = frames[0].Width();
  const int height = frames[0].Height();
  const std::size_t pixelCount = std::size_t{1} * width * height;

  // One palette for all the frames, and one entry more for the pixels that keep the colour the
  // frame before left.
  const std::vector<liq_color> palette = ChoosePalette(frames);
  const int transparent = static_cast<int>(palette.size());
  TNearest nearest(palette);

  TGifStream gif;
  {
    // The one colour table, a power of two in size.
    int size = 2;
    while (size < transparent + 1) size *= 2;
    const std::unique_ptr<ColorMapObject, TColorMapFree> map(
        gif.Lib().GifMakeMapObject(size, nullptr));
    if (!map) throw std::bad_alloc();
    for (int c = 0; c < size; ++c) {
      const liq_color color = c < transparent ? palette[c] : liq_color{};
      map->Colors[c] = {color.r, color.g, color.b};
    }
    gif.Check(gif.Lib().EGifPutScreenDesc(gif.Get(), width, height, 8, 0, map.get()));
  }
  PutLoops(gif, settings.Loops);

  std::vector<std::uint8_t> indices(pixelCount);
  std::vector<std::uint8_t> shown(pixelCount);  // what the animation shows so far
  std::vector<GifByteType> pixels;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Remap(frames[i], palette, nearest, i > 0 ? &shown : nullptr, transparent, indices);
    if (i == 0) {
      shown = indices;
      pixels.assign(indices.begin(), indices.end());
      PutFrame(gif, GifDelayCs(0, settings.FrameDelayMs), NO_TRANSPARENT_COLOR,
               {0, 0, width, height}, pixels);
      continue;
    }

    // Only the changed rectangle, stored twice: with the unchanged pixels transparent, and
    // with them opaque in the colour they already show; the smaller stays.
    const TRect rect = ChangedRect(indices, shown, transparent, width, height);
    const int delay = GifDelayCs(static_cast<int>(i), settings.FrameDelayMs);
    pixels.resize(std::size_t{1} * rect.Width * rect.Height);
    const auto fill = [&](bool clear) {
      GifByteType* out = pixels.data();
      for (int y = rect.Top; y < rect.Top + rect.Height; ++y) {
        const std::size_t row = std::size_t{1} * y * width;
        for (int x = rect.Left; x < rect.Left + rect.Width; ++x) {
          const std::uint8_t index = indices[row + x];
          const bool keep = index == transparent || index == shown[row + x];
          *out++ = !keep ? index : clear ? transparent : shown[row + x];
        }
      }
    };
    std::vector<std::uint8_t>& bytes = gif.Bytes();
    const auto mark = static_cast<std::ptrdiff_t>(bytes.size());
    fill(true);
    PutFrame(gif, delay, transparent, rect, pixels);
    const std::vector<std::uint8_t> cleared(bytes.begin() + mark, bytes.end());
    bytes.resize(mark);
    fill(false);
    PutFrame(gif, delay, NO_TRANSPARENT_COLOR, rect, pixels);
    if (bytes.size() - mark > cleared.size()) {
      bytes.resize(mark);
      bytes.insert(bytes.end(), cleared.begin(), cleared.end());
    }
    for (std::size_t p = 0; p < pixelCount; ++p) {
      if (indices[p] != transparent) shown[p] = indices[p];
    }
  }
  return gif.Close();
}
