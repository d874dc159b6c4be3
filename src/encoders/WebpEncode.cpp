#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <new>
#include <string>

#include "encoders/FrameEncode.h"
#include "encoders/SharedLibrary.h"
#include "messages/Messages.h"

namespace {

// libwebp's animation encoder and, through it (it depends on libwebp), the picture functions.
// The headers' inline initialisers call the *Internal functions with the ABI version the program
// was built against; so does the code below.
struct TWebp {
  const TSharedLibrary library{KINOQ_WEBPMUX_SONAME, "WebP"};
  KINOQ_LIBRARY_FUNCTION(WebPConfigInitInternal);
  KINOQ_LIBRARY_FUNCTION(WebPPictureInitInternal);
  KINOQ_LIBRARY_FUNCTION(WebPPictureImportBGR);
  KINOQ_LIBRARY_FUNCTION(WebPPictureFree);
  KINOQ_LIBRARY_FUNCTION(WebPFree);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderOptionsInitInternal);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderNewInternal);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderAdd);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderAssemble);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderGetError);
  KINOQ_LIBRARY_FUNCTION(WebPAnimEncoderDelete);
};

struct TAnimEncoderDelete {
  void operator()(WebPAnimEncoder* encoder) const {
    Opened<TWebp>().WebPAnimEncoderDelete(encoder);
  }
};

// A picture holding a copy of one frame, freed on every way out.
class TWebpPicture {
 public:
  TWebpPicture(const TBitmap& frame, bool argb) {
    if (!webp_.WebPPictureInitInternal(&picture_, WEBP_ENCODER_ABI_VERSION)) {
      throw std::logic_error("libwebp version mismatch");
    }
    picture_.use_argb = argb ? 1 : 0;
    picture_.width = frame.Width();
    picture_.height = frame.Height();
    if (!webp_.WebPPictureImportBGR(&picture_, frame.Bits(), static_cast<int>(frame.Stride()))) {
      throw std::bad_alloc();
    }
  }
  TWebpPicture(const TWebpPicture&) = delete;
  TWebpPicture& operator=(const TWebpPicture&) = delete;
  ~TWebpPicture() { webp_.WebPPictureFree(&picture_); }
  WebPPicture* Get() { return &picture_; }

 private:
  const TWebp& webp_ = Opened<TWebp>();
  WebPPicture picture_{};
};

class TWebpData {
 public:
  TWebpData() = default;
  TWebpData(const TWebpData&) = delete;
  TWebpData& operator=(const TWebpData&) = delete;
  ~TWebpData() { Opened<TWebp>().WebPFree(const_cast<std::uint8_t*>(data_.bytes)); }
  WebPData* Get() { return &data_; }

 private:
  WebPData data_{};
};

[[noreturn]] void Fail(WebPAnimEncoder* encoder) {
  const char* reason = Opened<TWebp>().WebPAnimEncoderGetError(encoder);
  throw EKinoqError(msg::EncodeError, {"WebP"}, 0, reason ? reason : "");
}

}  // namespace

std::vector<std::uint8_t> EncodeWebp(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings) {
  CheckAnimation(frames, settings);
  const bool lossless = settings.Quality < 0;
  const TWebp& webp = Opened<TWebp>();

  WebPAnimEncoderOptions options;
  if (!webp.WebPAnimEncoderOptionsInitInternal(&options, WEBP_MUX_ABI_VERSION)) {
    throw std::logic_error("libwebp version mismatch");
  }
  options.anim_params.loop_count = settings.Loops;
  // libwebp's defaults otherwise (WebPConfigInit's: the default preset at quality 75), as its
  // own img2webp uses them.
  WebPConfig config;
  if (!webp.WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) {
    throw std::logic_error("libwebp version mismatch");
  }
  config.lossless = lossless ? 1 : 0;
  if (!lossless) config.quality = static_cast<float>(settings.Quality);

  const std::unique_ptr<WebPAnimEncoder, TAnimEncoderDelete> encoder(
      webp.WebPAnimEncoderNewInternal(frames[0].Width(), frames[0].Height(), &options,
                                      WEBP_MUX_ABI_VERSION));
  if (!encoder) throw std::bad_alloc();
  int timestamp = 0;
  for (const TBitmap& frame : frames) {
    TWebpPicture picture(frame, lossless);
    if (!webp.WebPAnimEncoderAdd(encoder.get(), picture.Get(), timestamp, &config)) {
      Fail(encoder.get());
    }
    timestamp += settings.FrameDelayMs;
  }
  // The end of the last frame gives its duration.
  if (!webp.WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) Fail(encoder.get());
  TWebpData data;
  if (!webp.WebPAnimEncoderAssemble(encoder.get(), data.Get())) Fail(encoder.get());
  return {data.Get()->bytes, data.Get()->bytes + data.Get()->size};
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 2000 x 1500 (photo-like to 4000 x 3000), photo-like and random pixels,
// lossless and at qualities 0, 90 and 100, 16 frames and 30. libwebp keeps each frame's encoded
// data until the file is assembled, which is then copied: lossless, random pixels took up to 9.2
// bytes a pixel a frame and besides up to 94 bytes a pixel (a frame's encoding; the most at the
// smallest frames); lossy, 2.4 and 90. With the frames and the heap's slack (ExportMemory), this
// is 19 to 50 % over random pixels lossless, 14 to 30 % lossy at qualities 90 and 100, and up to
// 2.7 times over photo-like frames or quality 0.
std::uint64_t WebpMemory(int width, int height, int frames, const TAnimationSettings& settings) {
  const std::uint64_t pixels = std::uint64_t{1} * width * height;
  if (settings.Quality < 0) return pixels * (10 * std::uint64_t(frames) + 100) + (2 << 20);
  return pixels * (3 * std::uint64_t(frames) + 45) + (1 << 20);
}
