#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
  KINOQ_LIBRARY_FUNCTION(GifErrorString);
};

struct TImagequant {
  const TSharedLibrary library{KINOQ_IMAGEQUANT_SONAME, "GIF"};
  KINOQ_LIBRARY_FUNCTION(liq_attr_create);
  KINOQ_LIBRARY_FUNCTION(liq_attr_copy);
  KINOQ_LIBRARY_FUNCTION(liq_attr_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_set_max_colors);
  KINOQ_LIBRARY_FUNCTION(liq_set_speed);
  KINOQ_LIBRARY_FUNCTION(liq_set_quality);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_create);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_add_colors);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_add_fixed_color);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_quantize);
  KINOQ_LIBRARY_FUNCTION(liq_histogram_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_image_create_rgba);
  KINOQ_LIBRARY_FUNCTION(liq_image_add_fixed_color);
  KINOQ_LIBRARY_FUNCTION(liq_image_quantize);
  KINOQ_LIBRARY_FUNCTION(liq_image_destroy);
  KINOQ_LIBRARY_FUNCTION(liq_get_palette);
  KINOQ_LIBRARY_FUNCTION(liq_result_destroy);
  // The OpenMP runtime's, when libimagequant was built with it (it then depends on it).
  int (*const omp_get_max_threads)() = library.OptionalFunction<int (*)()>("omp_get_max_threads");
  void (*const omp_set_num_threads)(int) =
      library.OptionalFunction<void (*)(int)>("omp_set_num_threads");
};

// Chosen on bench/run_formats.py's sheets (photo-like 1280 x 1024 and 640 x 480, a smooth
// gradient with a moving ball) and the demo sheet:
// - one palette for all the frames when they hold at most kOnePaletteColors colours together
//   (the demo sheet's 3,400: 24 KB at 58.9 dB, where a palette for each frame gave 37 KB at
//   61.6 dB, or 20 KB at 48.3 dB from a sample), made from all of them at full quality;
// - else a palette for each frame: one for all sixteen gave 33.5 dB instead of 38.5 on the
//   photo-like sheets, and 44.7 dB instead of 45.1 on the gradient (14,000 colours);
// - libimagequant's speed 7, from every third pixel of every third row: speed 8 and above lost
//   0.25 dB (0.4 on the gradient); every second pixel gained 0.1 dB for a fifth more time;
// - quality 95 at most for a frame's palette: a gradient frame whose changes need fewer colours
//   gets fewer (the file a fifth smaller for 0.3 dB); photo-like frames still take all 256;
// - no dithering: libimagequant's own remapping lost 0.2 to 1.7 dB at levels 0.25 to 1, and
//   the file grew by up to 12 %. Undithered, the remapping is a nearest-colour search, which
//   TNearest does in RGB (as PSNR counts) 2.3 times as fast as libimagequant's, 0.05 dB better;
// - a pixel whose source moved by at most 2 levels in every channel since its colour was chosen
//   keeps it, so that still areas stay still (at 0 they changed by 3 levels a frame on the
//   photo-like sheets, and the gradient's file was 4 % larger).
constexpr int kQuantizeSpeed = 7;
constexpr int kSampleStep = 3;
constexpr int kMaxQuality = 95;
constexpr int kStillLevels = 2;
constexpr int kMaxColors = 256;
constexpr int kOnePaletteColors = 8192;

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
  // libimagequant has codes but no words for them.
  throw EKinoqError(msg::EncodeError, {"GIF"}, 0, "libimagequant error " + std::to_string(error));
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

using TColors = std::vector<liq_color>;

bool SameColor(const liq_color& a, const liq_color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The colour of pixel x of a 24-bit row, as libimagequant takes colours.
liq_color Rgba(const std::uint8_t* row, int x) {
  const std::uint8_t* p = row + 3 * x;
  return {p[2], p[1], p[0], 255};
}

// The distinct colours of the frames, each with the number of its pixels, up to a limit; a
// colour's index is its place among them.
class TColorCounts {
 public:
  explicit TColorCounts(std::size_t limit) : limit_(limit) {
    int bits = 1;
    while ((std::size_t{1} << bits) < 2 * limit) ++bits;
    shift_ = 32 - bits;
    slots_.assign(std::size_t{1} << bits, kEmpty);
    entries_.reserve(limit);
  }
  const std::vector<liq_histogram_entry>& Entries() const { return entries_; }
  // Counts a pixel of colour c; false when c would be one colour more than the limit.
  bool Add(const liq_color& c) {
    std::size_t slot = Hash(c);
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
      if (SameColor(entries_[slots_[slot]].color, c)) {
        last_ = slots_[slot];
        ++entries_[last_].count;
        return true;
      }
    }
    if (entries_.size() == limit_) return false;
    last_ = slots_[slot] = static_cast<std::int32_t>(entries_.size());
    entries_.push_back({c, 1});
    return true;
  }
  // Counts one more pixel of the colour counted last.
  void Repeat() { ++entries_[last_].count; }

 private:
  static constexpr std::int32_t kEmpty = -1;
  std::size_t Hash(const liq_color& c) const {
    const std::uint32_t rgb = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    return (rgb * 2654435761u) >> shift_;
  }
  std::size_t limit_;
  int shift_ = 0;
  std::int32_t last_ = 0;
  std::vector<std::int32_t> slots_;
  std::vector<liq_histogram_entry> entries_;
};

// Whether all the frames together hold no more colours than counts' limit; counts then has them.
bool CountColors(const std::vector<TBitmap>& frames, TColorCounts& counts) {
  for (const TBitmap& frame : frames) {
    for (int y = 0; y < frame.Height(); ++y) {
      const std::uint8_t* p = frame.ScanLine(y);
      for (int x = 0; x < frame.Width(); ++x, p += 3) {
        // Neighbours are mostly alike: one test spares the table's.
        if (x > 0 && p[0] == p[-3] && p[1] == p[-2] && p[2] == p[-1]) {
          counts.Repeat();
        } else if (!counts.Add({p[2], p[1], p[0], 255})) {
          return false;
        }
      }
    }
  }
  return true;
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
    const char* words = lib_.GifErrorString(error);
    throw EKinoqError(msg::EncodeError, {"GIF"}, 0,
                      words ? words : "giflib error " + std::to_string(error));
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

// One image of the GIF: the rectangle it covers, its indices row by row, its local colour table
// (none: the global one) and its transparent index.
struct TImage {
  TRect Rect;
  std::vector<GifByteType> Indices;
  TColors Palette;
  int Transparent = NO_TRANSPARENT_COLOR;
};

// A colour table of colors, padded to a power of two.
std::unique_ptr<ColorMapObject, TColorMapFree> ColorMap(const TColors& colors) {
  int size = 2;
  while (size < static_cast<int>(colors.size())) size *= 2;
  std::unique_ptr<ColorMapObject, TColorMapFree> map(
      Opened<TGiflib>().GifMakeMapObject(size, nullptr));
  if (!map) throw std::bad_alloc();
  for (int c = 0; c < size; ++c) {
    const liq_color color = c < static_cast<int>(colors.size()) ? colors[c] : liq_color{};
    map->Colors[c] = {color.r, color.g, color.b};
  }
  return map;
}

// One image: its control block (delay, transparency; each image stays under the next), its
// descriptor and its indices.
void PutImage(TGifStream& gif, int delayCs, TImage& image) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delayCs;
  control.TransparentColor = image.Transparent;
  const TGiflib& lib = gif.Lib();
  GifByteType extension[4];
  const std::size_t length = lib.EGifGCBToExtension(&control, extension);
  gif.Check(
      lib.EGifPutExtension(gif.Get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  const TRect& rect = image.Rect;
  if (image.Palette.empty()) {
    gif.Check(lib.EGifPutImageDesc(gif.Get(), rect.Left, rect.Top, rect.Width, rect.Height, false,
                                   nullptr));
  } else {
    const auto map = ColorMap(image.Palette);
    gif.Check(lib.EGifPutImageDesc(gif.Get(), rect.Left, rect.Top, rect.Width, rect.Height, false,
                                   map.get()));
  }
  for (int y = 0; y < rect.Height; ++y) {
    gif.Check(lib.EGifPutLine(gif.Get(), image.Indices.data() + std::size_t{1} * y * rect.Width,
                              rect.Width));
  }
}

// Every step-th pixel of every step-th row of rect, as an image of its own.
TColors Sample(const TBitmap& frame, const TRect& rect, int step, int& sampleWidth,
               int& sampleHeight) {
  sampleWidth = (rect.Width + step - 1) / step;
  sampleHeight = (rect.Height + step - 1) / step;
  TColors sample;
  sample.reserve(std::size_t{1} * sampleWidth * sampleHeight);
  for (int y = rect.Top; y < rect.Top + rect.Height; y += step) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = rect.Left; x < rect.Left + rect.Width; x += step) sample.push_back(Rgba(row, x));
  }
  return sample;
}

// The nearest entry of a palette to each colour, in RGB as PSNR counts: the entries sorted by
// green are searched outwards from the colour's green until green alone lies farther than the
// best found, which starts as the entry found for the pixel before (neighbours are mostly
// alike); colours met before come from a small cache. Entries with alpha 0 are left out.
class TNearest {
 public:
  explicit TNearest(const TColors& palette) : cache_(kCacheSize) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (palette[i].a != 0) entries_.push_back({palette[i], static_cast<std::uint8_t>(i)});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const TEntry& a, const TEntry& b) { return a.Color.g < b.Color.g; });
    for (int g = 0, e = 0; g < 256; ++g) {
      while (e < static_cast<int>(entries_.size()) && entries_[e].Color.g < g) ++e;
      firstByGreen_[g] = e;
    }
  }

  std::uint8_t operator()(const liq_color& c) {
    const std::uint32_t key = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    TCached& cached = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
    if (cached.Key == key) return cached.Index;
    int best = last_;
    int bestDistance = Distance(c, entries_[best].Color);
    const int count = static_cast<int>(entries_.size());
    for (int e = firstByGreen_[c.g]; e < count; ++e) {
      const int dg = entries_[e].Color.g - c.g;
      if (dg * dg >= bestDistance) break;
      Closer(c, e, best, bestDistance);
    }
    for (int e = firstByGreen_[c.g] - 1; e >= 0; --e) {
      const int dg = c.g - entries_[e].Color.g;
      if (dg * dg >= bestDistance) break;
      Closer(c, e, best, bestDistance);
    }
    last_ = best;
    cached = {key, entries_[best].Index};
    return entries_[best].Index;
  }

 private:
  struct TEntry {
    liq_color Color;
    std::uint8_t Index;
  };
  struct TCached {
    std::uint32_t Key = 0xFFFFFFFF;  // no colour
    std::uint8_t Index = 0;
  };
  static constexpr int kCacheBits = 14;
  static constexpr std::size_t kCacheSize = std::size_t{1} << kCacheBits;

  static int Distance(const liq_color& a, const liq_color& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
  }
  void Closer(const liq_color& c, int e, int& best, int& bestDistance) const {
    const int distance = Distance(c, entries_[e].Color);
    if (distance < bestDistance) {
      best = e;
      bestDistance = distance;
    }
  }

  std::vector<TEntry> entries_;
  int firstByGreen_[256];
  std::vector<TCached> cache_;
  int last_ = 0;
};

// Fills the image's indices with lookup(colour) for each pixel of its rectangle.
template <class TLookup>
void MapRect(const TBitmap& frame, TImage& image, TLookup&& lookup) {
  const TRect& rect = image.Rect;
  image.Indices.resize(std::size_t{1} * rect.Width * rect.Height);
  GifByteType* index = image.Indices.data();
  for (int y = rect.Top; y < rect.Top + rect.Height; ++y) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = rect.Left; x < rect.Left + rect.Width; ++x) *index++ = lookup(Rgba(row, x));
  }
}

// The index of the entry with alpha 0, which stands for the pixels that keep their colour.
int TransparentIndex(const TColors& palette) {
  for (std::size_t c = 0; c < palette.size(); ++c) {
    if (palette[c].a == 0) return static_cast<int>(c);
  }
  return NO_TRANSPARENT_COLOR;
}

// The frame's rectangle in a palette of its own that libimagequant chooses; from the second
// frame on, with an entry for the pixels that keep what the frames before left.
void Quantize(liq_attr* attr, const TBitmap& frame, bool first, TImage& image) {
  const TImagequant& liq = Opened<TImagequant>();
  int sampleWidth = 0, sampleHeight = 0;
  TColors sample = Sample(frame, image.Rect, kSampleStep, sampleWidth, sampleHeight);
  const TLiq<liq_image> sampled =
      Made(liq.liq_image_create_rgba(attr, sample.data(), sampleWidth, sampleHeight, 0));
  if (!first) CheckLiq(liq.liq_image_add_fixed_color(sampled.get(), liq_color{0, 0, 0, 0}));
  liq_result* quantized = nullptr;
  CheckLiq(liq.liq_image_quantize(sampled.get(), attr, &quantized));
  const TLiq<liq_result> result(quantized);
  const liq_palette* palette = liq.liq_get_palette(result.get());
  image.Palette.assign(palette->entries, palette->entries + palette->count);
  image.Transparent = TransparentIndex(image.Palette);
  MapRect(frame, image, TNearest(image.Palette));
}

// One palette for all the frames, from all their colours, with an entry for the pixels that
// keep what the frames before left.
TColors OnePalette(const liq_attr* frameAttr, const TColorCounts& counts) {
  const TImagequant& liq = Opened<TImagequant>();
  const TLiq<liq_attr> attr = Made(liq.liq_attr_copy(frameAttr));
  CheckLiq(liq.liq_set_quality(attr.get(), 0, 100));
  const TLiq<liq_histogram> histogram = Made(liq.liq_histogram_create(attr.get()));
  // libimagequant sizes its table by the square of the colours of the first call (3,400 colours
  // took 16 MB, 8,192 would take 90 MB): a first call of one colour keeps it small, and the table
  // grows as the rest come.
  const std::vector<liq_histogram_entry>& entries = counts.Entries();
  CheckLiq(liq.liq_histogram_add_colors(histogram.get(), attr.get(), entries.data(), 1, 0));
  CheckLiq(liq.liq_histogram_add_colors(histogram.get(), attr.get(), entries.data() + 1,
                                        static_cast<int>(entries.size()) - 1, 0));
  CheckLiq(liq.liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0));
  liq_result* quantized = nullptr;
  CheckLiq(liq.liq_histogram_quantize(histogram.get(), attr.get(), &quantized));
  const TLiq<liq_result> result(quantized);
  const liq_palette* palette = liq.liq_get_palette(result.get());
  return {palette->entries, palette->entries + palette->count};
}

// What the animation shows so far, and what each pixel's colour was chosen for.
class TCanvas {
 public:
  // global: the global colour table, for images without a table of their own.
  TCanvas(int width, int height, int stillLevels, const TColors& global)
      : width_(width),
        height_(height),
        stillLevels_(stillLevels),
        shown_(std::size_t{1} * width * height),
        chosenFor_(stillLevels > 0 ? shown_.size() : 0),
        global_(global) {}

  // Whether the pixel keeps its colour: the frame's source there is within stillLevels of the
  // source it was chosen for (with stillLevels 0, the colour it shows).
  bool Keeps(std::size_t p, const liq_color& source) const {
    if (first_) return false;
    const liq_color& old = stillLevels_ > 0 ? chosenFor_[p] : shown_[p];
    return std::abs(source.r - old.r) <= stillLevels_ &&
           std::abs(source.g - old.g) <= stillLevels_ && std::abs(source.b - old.b) <= stillLevels_;
  }

  // The bounding rectangle of the pixels that do not keep their colour; 1 x 1 at the corner
  // when every one does (an image still has to carry the frame's delay).
  TRect Changed(const TBitmap& frame) const {
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::size_t row = std::size_t{1} * y * width_;
      const std::uint8_t* pixels = frame.ScanLine(y);
      for (int x = 0; x < width_; ++x) {
        if (Keeps(row + x, Rgba(pixels, x))) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = y;
      }
    }
    if (right < 0) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
  }

  // Turns the image's pixels that keep their colour, or that the palette gives the colour they
  // already show, transparent; then shows the image.
  void Draw(const TBitmap& frame, TImage& image) {
    const TRect& rect = image.Rect;
    GifByteType* index = image.Indices.data();
    for (int y = rect.Top; y < rect.Top + rect.Height; ++y) {
      const std::size_t row = std::size_t{1} * y * width_;
      const std::uint8_t* pixels = frame.ScanLine(y);
      for (int x = rect.Left; x < rect.Left + rect.Width; ++x, ++index) {
        const std::size_t p = row + x;
        const liq_color source = Rgba(pixels, x);
        const bool keeps = Keeps(p, source);
        if (!keeps && stillLevels_ > 0) chosenFor_[p] = source;
        if (image.Transparent != NO_TRANSPARENT_COLOR &&
            (keeps || SameColor(PaletteColor(image, *index), shown_[p]))) {
          *index = static_cast<GifByteType>(image.Transparent);
        } else {
          shown_[p] = PaletteColor(image, *index);
        }
      }
    }
    first_ = false;
  }

 private:
  const liq_color& PaletteColor(const TImage& image, int index) const {
    return image.Palette.empty() ? global_[index] : image.Palette[index];
  }

  int width_, height_, stillLevels_;
  TColors shown_;
  TColors chosenFor_;
  const TColors& global_;
  bool first_ = true;
};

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

  // Frames that hold at most 256 colours together keep them exactly, in the global colour table
  // (with an entry more for the pixels that stay, when there is room); frames of a few thousand
  // get one palette for all of them, the others a palette each.
  const TImagequant& liq = Opened<TImagequant>();
  const TOneOpenMpThread oneThread(liq);
  const TLiq<liq_attr> attr = Made(liq.liq_attr_create());
  CheckLiq(liq.liq_set_max_colors(attr.get(), kMaxColors));
  CheckLiq(liq.liq_set_speed(attr.get(), kQuantizeSpeed));
  CheckLiq(liq.liq_set_quality(attr.get(), 0, kMaxQuality));
  TColorCounts counts(kOnePaletteColors);
  const bool fewColors = CountColors(frames, counts);
  const bool exactly = fewColors && counts.Entries().size() <= kMaxColors;
  TColors global;
  if (exactly) {
    for (const liq_histogram_entry& entry : counts.Entries()) global.push_back(entry.color);
    if (global.size() < kMaxColors) global.push_back({0, 0, 0, 0});
  } else if (fewColors) {
    global = OnePalette(attr.get(), counts);
  }

  TGifStream gif;
  if (global.empty()) {
    gif.Check(gif.Lib().EGifPutScreenDesc(gif.Get(), width, height, 8, 0, nullptr));
  } else {
    const auto map = ColorMap(global);
    gif.Check(gif.Lib().EGifPutScreenDesc(gif.Get(), width, height, 8, 0, map.get()));
  }
  PutLoops(gif, settings.Loops);

  TCanvas canvas(width, height, exactly ? 0 : kStillLevels, global);
  std::optional<TNearest> nearest;
  if (!global.empty()) nearest.emplace(global);
  TImage image;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const TBitmap& frame = frames[i];
    image.Rect = canvas.Changed(frame);
    if (global.empty()) {
      Quantize(attr.get(), frame, i == 0, image);
    } else {
      image.Palette.clear();
      image.Transparent = i == 0 ? NO_TRANSPARENT_COLOR : TransparentIndex(global);
      MapRect(frame, image, *nearest);
    }
    canvas.Draw(frame, image);
    PutImage(gif, GifDelayCs(static_cast<int>(i), settings.FrameDelayMs), image);
  }
  return gif.Close();
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 4000 x 3000: photo-like, up to 8,192 colours, up to 256, and random
// pixels, 16 frames and 30. The file's bytes grow with the frames (random pixels take 1.5 bytes
// a pixel, the buffer's growth as much again and more: up to 5.9 bytes a pixel a frame); the
// canvas (8 bytes a pixel), the image's indices and libimagequant's state do not. With the
// frames and the heap's slack (ExportMemory), this is 17 to 50 % over random pixels, 1.5 to 3.2
// times over photo-like frames and fewer colours.
std::uint64_t GifMemory(int width, int height, int frames, const TAnimationSettings&) {
  const std::uint64_t pixels = std::uint64_t{1} * width * height;
  return pixels * (7 * std::uint64_t(frames) + 8) + (std::uint64_t{1} << 20);
}
