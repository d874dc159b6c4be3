#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "Messages.h"
#include "picture/FrameEncode.h"

namespace {

// libimagequant's fastest setting: at its default (4) the palette of sixteen camera frames takes
// four times as long for a gain in PSNR of a few hundredths of a dB.
constexpr int kQuantizeSpeed = 10;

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
  throw EKinoqError(FormatMessage(msg::EncodeError, "GIF (#" + std::to_string(error) + ")"));
}

// libimagequant reads RGBA.
std::vector<liq_color> ToRgba(const TBitmap& frame) {
  std::vector<liq_color> rgba;
  rgba.reserve(static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height()));
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* p = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x, p += 3) rgba.push_back({p[2], p[1], p[0], 255});
  }
  return rgba;
}

// A giflib encoder writing into memory, closed on every way out.
class TGifStream {
 public:
  TGifStream() {
    int error = 0;
    gif_ = EGifOpen(this, Write, &error);
    if (!gif_) Fail(error);
    EGifSetGifVersion(gif_, true);  // GIF89a: delays, transparency, loops
  }
  TGifStream(const TGifStream&) = delete;
  TGifStream& operator=(const TGifStream&) = delete;
  ~TGifStream() {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }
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
    if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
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
    throw EKinoqError(FormatMessage(msg::EncodeError, "GIF (#" + std::to_string(error) + ")"));
  }

  std::vector<std::uint8_t> bytes_;
  bool outOfMemory_ = false;
  GifFileType* gif_ = nullptr;
};

struct TColorMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Loops times in all: browsers play a GIF once more than its NETSCAPE2.0 count says, so the
// block holds Loops - 1 and is left out for a single run; 0 is forever in both.
void PutLoops(TGifStream& gif, int loops) {
  if (loops == 1) return;
  const int repeats = loops == 0 ? 0 : loops - 1;
  const GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                static_cast<GifByteType>(repeats >> 8)};
  gif.Check(EGifPutExtensionLeader(gif.Get(), APPLICATION_EXT_FUNC_CODE));
  gif.Check(EGifPutExtensionBlock(gif.Get(), 11, "NETSCAPE2.0"));
  gif.Check(EGifPutExtensionBlock(gif.Get(), 3, count));
  gif.Check(EGifPutExtensionTrailer(gif.Get()));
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
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  gif.Check(
      EGifPutExtension(gif.Get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  gif.Check(
      EGifPutImageDesc(gif.Get(), rect.Left, rect.Top, rect.Width, rect.Height, false, nullptr));
  for (int y = 0; y < rect.Height; ++y) {
    gif.Check(EGifPutLine(gif.Get(), pixels.data() + std::size_t{1} * y * rect.Width, rect.Width));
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

  // One palette from all the frames, with one transparent entry for the pixels that keep the
  // colour the frame before left.
  std::vector<std::vector<liq_color>> rgba;
  rgba.reserve(frames.size());
  for (const TBitmap& frame : frames) rgba.push_back(ToRgba(frame));
  const TLiq<liq_attr> attr = Made(liq_attr_create());
  CheckLiq(liq_set_max_colors(attr.get(), 256));
  CheckLiq(liq_set_speed(attr.get(), kQuantizeSpeed));
  const TLiq<liq_histogram> histogram = Made(liq_histogram_create(attr.get()));
  for (std::vector<liq_color>& pixels : rgba) {
    const TLiq<liq_image> image =
        Made(liq_image_create_rgba(attr.get(), pixels.data(), width, height, 0));
    CheckLiq(liq_histogram_add_image(histogram.get(), attr.get(), image.get()));
  }
  CheckLiq(liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0));
  liq_result* quantized = nullptr;
  CheckLiq(liq_histogram_quantize(histogram.get(), attr.get(), &quantized));
  const TLiq<liq_result> result(quantized);
  CheckLiq(liq_set_dithering_level(result.get(), 1.0f));

  TGifStream gif;
  std::vector<std::uint8_t> indices(pixelCount);
  std::vector<std::uint8_t> shown(pixelCount);  // what the animation shows so far
  std::vector<liq_color> palette;
  int transparent = -1;
  std::vector<GifByteType> pixels;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // From the second frame on, libimagequant leaves transparent the pixels for which the colour
    // shown is as good as any in the palette.
    std::vector<liq_color> background;
    const TLiq<liq_image> image =
        Made(liq_image_create_rgba(attr.get(), rgba[i].data(), width, height, 0));
    if (i > 0) {
      background.reserve(pixelCount);
      for (const std::uint8_t index : shown) background.push_back(palette[index]);
      TLiq<liq_image> under =
          Made(liq_image_create_rgba(attr.get(), background.data(), width, height, 0));
      CheckLiq(liq_image_set_background(image.get(), under.get()));
      under.release();  // the image owns it now
    }
    CheckLiq(liq_write_remapped_image(result.get(), image.get(), indices.data(), pixelCount));

    const liq_palette* colors = liq_get_palette(result.get());
    if (i == 0) {
      palette.assign(colors->entries, colors->entries + colors->count);
      for (std::size_t c = 0; c < palette.size(); ++c) {
        if (palette[c].a == 0) transparent = static_cast<int>(c);
      }
      if (transparent < 0) throw std::logic_error("EncodeGif: no transparent entry");
      // The one colour table, a power of two in size.
      int size = 2;
      while (size < static_cast<int>(palette.size())) size *= 2;
      const std::unique_ptr<ColorMapObject, TColorMapFree> map(GifMakeMapObject(size, nullptr));
      if (!map) throw std::bad_alloc();
      for (int c = 0; c < size; ++c) {
        const liq_color color = c < static_cast<int>(palette.size()) ? palette[c] : liq_color{};
        map->Colors[c] = {color.r, color.g, color.b};
      }
      gif.Check(EGifPutScreenDesc(gif.Get(), width, height, 8, 0, map.get()));
      PutLoops(gif, settings.Loops);

      if (std::count(indices.begin(), indices.end(), transparent) != 0) {
        throw std::logic_error("EncodeGif: transparent pixels in the first frame");
      }
      shown = indices;
      pixels.assign(indices.begin(), indices.end());
      PutFrame(gif, GifDelayCs(0, settings.FrameDelayMs), NO_TRANSPARENT_COLOR,
               {0, 0, width, height}, pixels);
      continue;
    }
    if (colors->count != palette.size() ||
        !std::equal(palette.begin(), palette.end(), colors->entries, [](liq_color a, liq_color b) {
          return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
        })) {
      throw std::logic_error("EncodeGif: the palette moved between frames");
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
