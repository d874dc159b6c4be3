#include "gif/Palette.h"

#include <libimagequant.h>

#ifdef KINOQ_OPENMP
#include <omp.h>
#endif

#include <memory>
#include <new>
#include <string>

namespace {

static_assert(sizeof(TColor) == sizeof(liq_color) &&
                  sizeof(TColorCount) == sizeof(liq_histogram_entry),
              "TColor and TColorCount have libimagequant's layouts");

// Chosen on bench/run_formats.py's sheets (photo-like 1280 x 1024 and 640 x 480, a smooth
// gradient with a moving ball) and the demo sheet:
// - libimagequant's speed 7, from every third pixel of every third row: speed 8 and above lost
//   0.25 dB (0.4 on the gradient); every second pixel gained 0.1 dB for a fifth more time;
// - quality 95 at most for a frame's palette: a gradient frame whose changes need fewer colours
//   gets fewer (the file a fifth smaller for 0.3 dB); photo-like frames still take all 256.
constexpr int kQuantizeSpeed = 7;
constexpr int kSampleStep = 3;
constexpr int kMaxQuality = 95;

struct TLiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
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
  throw ELibraryFailure("libimagequant error " + std::to_string(error));
}

TColors PaletteOf(const liq_result* result) {
  const liq_palette* palette = liq_get_palette(const_cast<liq_result*>(result));
  TColors colors;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    colors.push_back({c.r, c.g, c.b, c.a});
  }
  return colors;
}

// Every step-th pixel of every step-th row of rect, as an image of its own.
TColors Sample(const TFrameView& frame, const TRect& rect, int step, int& sampleWidth,
               int& sampleHeight) {
  sampleWidth = (rect.Width + step - 1) / step;
  sampleHeight = (rect.Height + step - 1) / step;
  TColors sample;
  sample.reserve(std::size_t{1} * sampleWidth * sampleHeight);
  for (int y = rect.Top; y < rect.Top + rect.Height; y += step) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = rect.Left; x < rect.Left + rect.Width; x += step) {
      sample.push_back(PixelColor(row, x));
    }
  }
  return sample;
}

}  // namespace

// libimagequant runs its loops on OpenMP threads, whose workers then spin waiting for more:
// over sixteen small frames they burnt more processor time than all the rest of the encoder.
// The calling thread's loops run on it alone while this lives (the setting is per thread, so
// sheets exported in parallel are not affected).
struct TPaletteChooser::TOneThread {
#ifdef KINOQ_OPENMP
  TOneThread() : previous(omp_get_max_threads()) {
    omp_set_num_threads(1);
  }
  ~TOneThread() {
    omp_set_num_threads(previous);
  }
  int previous;
#endif
};

TPaletteChooser::TPaletteChooser() : oneThread_(std::make_unique<TOneThread>()) {
  TLiq<liq_attr> attr = Made(liq_attr_create());
  CheckLiq(liq_set_max_colors(attr.get(), MaxPaletteColors));
  CheckLiq(liq_set_speed(attr.get(), kQuantizeSpeed));
  CheckLiq(liq_set_quality(attr.get(), 0, kMaxQuality));
  attr_ = attr.release();
}

TPaletteChooser::~TPaletteChooser() {
  liq_attr_destroy(attr_);
}

TColors TPaletteChooser::OnePalette(const TColorCounts& counts) const {
  const TLiq<liq_attr> attr = Made(liq_attr_copy(attr_));
  CheckLiq(liq_set_quality(attr.get(), 0, 100));
  const TLiq<liq_histogram> histogram = Made(liq_histogram_create(attr.get()));
  // libimagequant sizes its table by the square of the colours of the first call (3,400 colours
  // took 16 MB, 8,192 would take 90 MB): a first call of one colour keeps it small, and the table
  // grows as the rest come.
  const auto* entries = reinterpret_cast<const liq_histogram_entry*>(counts.Entries().data());
  const int count = static_cast<int>(counts.Entries().size());
  CheckLiq(liq_histogram_add_colors(histogram.get(), attr.get(), entries, 1, 0));
  CheckLiq(liq_histogram_add_colors(histogram.get(), attr.get(), entries + 1, count - 1, 0));
  CheckLiq(liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0));
  liq_result* quantized = nullptr;
  CheckLiq(liq_histogram_quantize(histogram.get(), attr.get(), &quantized));
  const TLiq<liq_result> result(quantized);
  return PaletteOf(result.get());
}

TColors TPaletteChooser::FramePalette(const TFrameView& frame, const TRect& rect,
                                      bool first) const {
  int sampleWidth = 0, sampleHeight = 0;
  TColors sample = Sample(frame, rect, kSampleStep, sampleWidth, sampleHeight);
  const TLiq<liq_image> sampled =
      Made(liq_image_create_rgba(attr_, sample.data(), sampleWidth, sampleHeight, 0));
  if (!first) CheckLiq(liq_image_add_fixed_color(sampled.get(), liq_color{0, 0, 0, 0}));
  liq_result* quantized = nullptr;
  CheckLiq(liq_image_quantize(sampled.get(), attr_, &quantized));
  const TLiq<liq_result> result(quantized);
  return PaletteOf(result.get());
}
