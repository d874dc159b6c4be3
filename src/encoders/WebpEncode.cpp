#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <new>
#include <string>

#include "encoders/FrameEncode.h"
#include "messages/Messages.h"

namespace {

struct TAnimEncoderDelete {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// A picture holding a copy of one frame, freed on every way out.
class TWebpPicture {
 public:
  TWebpPicture(const TBitmap& frame, bool argb) {
    if (!WebPPictureInit(&picture_)) throw std::logic_error("libwebp version mismatch");
    picture_.use_argb = argb ? 1 : 0;
    picture_.width = frame.Width();
    picture_.height = frame.Height();
    if (!WebPPictureImportBGR(&picture_, frame.Bits(), static_cast<int>(frame.Stride()))) {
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
  TWebpData() { WebPDataInit(&data_); }
  TWebpData(const TWebpData&) = delete;
  TWebpData& operator=(const TWebpData&) = delete;
  ~TWebpData() { WebPDataClear(&data_); }
  WebPData* Get() { return &data_; }

 private:
  WebPData data_{};
};

[[noreturn]] void Fail(WebPAnimEncoder* encoder) {
  const char* reason = WebPAnimEncoderGetError(encoder);
  throw EKinoqError(msg::EncodeError, {"WebP"}, 0, reason ? reason : "");
}

}  // namespace

std::vector<std::uint8_t> EncodeWebp(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings) {
  CheckAnimation(frames, settings);
  const bool lossless = settings.Quality < 0;

  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::logic_error("libwebp version mismatch");
  options.anim_params.loop_count = settings.Loops;
  // libwebp's defaults otherwise, as its own img2webp uses them.
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw std::logic_error("libwebp version mismatch");
  config.lossless = lossless ? 1 : 0;
  if (!lossless) config.quality = static_cast<float>(settings.Quality);

  const std::unique_ptr<WebPAnimEncoder, TAnimEncoderDelete> encoder(
      WebPAnimEncoderNew(frames[0].Width(), frames[0].Height(), &options));
  if (!encoder) throw std::bad_alloc();
  int timestamp = 0;
  for (const TBitmap& frame : frames) {
    TWebpPicture picture(frame, lossless);
    if (!WebPAnimEncoderAdd(encoder.get(), picture.Get(), timestamp, &config)) {
      Fail(encoder.get());
    }
    timestamp += settings.FrameDelayMs;
  }
  // The end of the last frame gives its duration.
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) Fail(encoder.get());
  TWebpData data;
  if (!WebPAnimEncoderAssemble(encoder.get(), data.Get())) Fail(encoder.get());
  return {data.Get()->bytes, data.Get()->bytes + data.Get()->size};
}
