// Animated WebP through libwebp's animation encoder: lossless (every frame's pixels exact) or
// lossy at a quality.
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <new>
#include <string>

#include "modules/ModuleSide.h"

namespace {

struct TAnimEncoderDelete {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// A picture holding a copy of one frame, freed on every way out.
class TWebpPicture {
 public:
  TWebpPicture(const TFrameView& frame, bool argb) {
    if (!WebPPictureInit(&picture_)) throw ELibraryFailure("libwebp version mismatch");
    picture_.use_argb = argb ? 1 : 0;
    picture_.width = frame.Width();
    picture_.height = frame.Height();
    if (!WebPPictureImportBGR(&picture_, frame.ScanLine(0), static_cast<int>(frame.Stride()))) {
      throw std::bad_alloc();
    }
  }
  TWebpPicture(const TWebpPicture&) = delete;
  TWebpPicture& operator=(const TWebpPicture&) = delete;
  ~TWebpPicture() { WebPPictureFree(&picture_); }
  WebPPicture* Get() { return &picture_; }

 private:
  WebPPicture picture_{};
};

class TWebpData {
 public:
  TWebpData() = default;
  TWebpData(const TWebpData&) = delete;
  TWebpData& operator=(const TWebpData&) = delete;
  ~TWebpData() { WebPFree(const_cast<std::uint8_t*>(data_.bytes)); }
  WebPData* Get() { return &data_; }

 private:
  WebPData data_{};
};

[[noreturn]] void Fail(WebPAnimEncoder* encoder) {
  const char* reason = WebPAnimEncoderGetError(encoder);
  throw ELibraryFailure(reason ? reason : "");
}

void EncodeWebp(const TModuleFrame* frames, int count, const TModuleSettings& settings,
                const TModuleSink& sink) {
  const bool lossless = settings.Quality < 0;
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw ELibraryFailure("libwebp version mismatch");
  options.anim_params.loop_count = settings.Loops;
  // libwebp's defaults otherwise (WebPConfigInit's: the default preset at quality 75), as its
  // own img2webp uses them.
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw ELibraryFailure("libwebp version mismatch");
  config.lossless = lossless ? 1 : 0;
  if (!lossless) config.quality = static_cast<float>(settings.Quality);

  const std::unique_ptr<WebPAnimEncoder, TAnimEncoderDelete> encoder(
      WebPAnimEncoderNew(frames[0].Width, frames[0].Height, &options));
  if (!encoder) throw std::bad_alloc();
  int timestamp = 0;
  for (int i = 0; i < count; ++i) {
    TWebpPicture picture(TFrameView(frames[i]), lossless);
    if (!WebPAnimEncoderAdd(encoder.get(), picture.Get(), timestamp, &config)) {
      Fail(encoder.get());
    }
    timestamp += settings.FrameDelayMs;
  }
  // The end of the last frame gives its duration.
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) Fail(encoder.get());
  TWebpData data;
  if (!WebPAnimEncoderAssemble(encoder.get(), data.Get())) Fail(encoder.get());
  WriteToSink(sink, data.Get()->bytes, data.Get()->size);
}

TModuleStatus Encode(const TModuleFrame* frames, std::int32_t count,
                     const TModuleSettings* settings, const TModuleSink* sink) noexcept {
  return Guarded([&] { EncodeWebp(frames, count, *settings, *sink); });
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 2000 x 1500 (photo-like to 4000 x 3000), photo-like and random pixels,
// lossless and at qualities 0, 90 and 100, 16 frames and 30. libwebp keeps each frame's encoded
// data until the file is assembled, which is then copied: lossless, random pixels took up to 9.2
// bytes a pixel a frame and besides up to 94 bytes a pixel (a frame's encoding; the most at the
// smallest frames); lossy, 2.4 and 90. With the frames and the heap's slack (ExportMemory), this
// is 19 to 50 % over random pixels lossless, 14 to 30 % lossy at qualities 90 and 100, and up to
// 2.7 times over photo-like frames or quality 0.
std::uint64_t Memory(std::int32_t width, std::int32_t height, std::int32_t frames,
                     const TModuleSettings* settings) noexcept {
  const std::uint64_t pixels = std::uint64_t{1} * width * height;
  if (settings->Quality < 0) return pixels * (10 * std::uint64_t(frames) + 100) + (2 << 20);
  return pixels * (3 * std::uint64_t(frames) + 45) + (1 << 20);
}

constexpr TEncoderTable kTable{EncoderTableVersion, Encode, Memory, LastFailureText};

}  // namespace

KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
  return &kTable;
}
