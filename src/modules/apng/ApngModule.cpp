// Animated PNG through libavcodec's APNG encoder and libavformat's APNG muxer (src/ffmpeg/):
// every pixel exact (24-bit RGB), each frame shown its interval, looping Loops times (0:
// forever).
#include <cstdio>

#include "ffmpeg/FfmpegParts.h"
#include "ffmpeg/MemoryMuxer.h"

namespace {

void EncodeApng(const TModuleFrame* frames, int count, const TModuleSettings& settings,
                const TModuleSink& sink) {
  KeepFfmpegQuiet();
  const int width = frames[0].Width, height = frames[0].Height;
  const int delay = settings.FrameDelayMs;
  const TCodecContext codec =
      OpenEncoder("apng", width, height, AV_PIX_FMT_RGB24, [&](AVCodecContext& c) {
        c.framerate = {1000, delay};
        // zlib's best, and each row's filter chosen for it, as pngcrush would.
        c.compression_level = 9;
        CheckAv(av_opt_set(c.priv_data, "pred", "mixed", 0), "pred");
      });
  // The last frame's delay too (the muxer otherwise repeats the one before, which a single
  // frame lacks), in seconds.
  char options[64];
  std::snprintf(options, sizeof options, "plays=%d:final_delay=%d/1000", settings.Loops, delay);
  TMemoryMuxer muxer("apng", options, *codec);
  muxer.Start();
  const auto write = [&](AVPacket& packet) {
    packet.duration = delay;
    muxer.Write(packet);
  };
  TFrameConverter converter(*codec, width, height);
  for (int i = 0; i < count; ++i) {
    EncodeFrame(*codec, &converter.Convert(TFrameView(frames[i]), std::int64_t{i} * delay), write);
  }
  EncodeFrame(*codec, nullptr, write);
  muxer.Finish(sink);
}

TModuleStatus Encode(const TModuleFrame* frames, std::int32_t count,
                     const TModuleSettings* settings, const TModuleSink* sink) noexcept {
  return Guarded([&] { EncodeApng(frames, count, *settings, *sink); });
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 2304 x 1728, photo-like and random pixels, 16 frames and 30: the
// encoder's previous frames and trial compressions, the file in memory and the program's copy took
// with the rest of the export up to 196 bytes a pixel (random pixels; photo-like 135), 6 to 7 %
// below the estimate with the frames and the heap's slack (ExportMemory); at 288 x 216 and below
// the 8 MB of zlib's and the muxer's buffers dominate.
std::uint64_t Memory(std::int32_t width, std::int32_t height, std::int32_t frames,
                     const TModuleSettings*) noexcept {
  const std::uint64_t pixels = std::uint64_t{1} * width * height;
  return pixels * (5 * std::uint64_t(frames) + 80) + (8 << 20);
}

constexpr TEncoderTable kTable{EncoderTableVersion, Encode, Memory, LastFailureText};

}  // namespace

KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
  return &kTable;
}
