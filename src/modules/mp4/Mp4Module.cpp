// H.264 in MP4 through libavcodec's libx264 and libavformat (src/ffmpeg/): 4:2:0, the index at
// the front so that it plays while it downloads, each frame shown its interval to the
// millisecond. MP4 has no loop count: Loops passes are written one after the other (0: one).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ffmpeg/FfmpegParts.h"
#include "ffmpeg/MemoryMuxer.h"

namespace {

// libx264's constant rate factor (preset medium): the largest at which no frame of the photo-like
// sheets falls more than 1 dB below our own GIF of the sheet (PSNR in RGB against the BMP frames,
// the MP4 decoded by ffmpeg). The tests' 640 x 480 sheet decides: its worst frame is 0.97 dB
// below the GIF's at 10 (11: 1.15 dB), at 108,206 bytes against the GIF's 222,483 (49 %); the
// 1280 x 1024 one, 407,498 against 788,604 (52 %), no frame below the GIF's. On the benchmark's
// four photo-like sheets 10 gives 59 to 66 % of the GIF's size, every frame 1.4 dB above it or
// more (121,154 bytes against 205,463; 460,063 against 715,338).
constexpr int kCrf = 10;

// 4:2:0 needs even sizes: an odd frame gets one more column or row, a copy of its last.
int Even(int size) {
  return size + (size & 1);
}

void EncodeMp4(const TModuleFrame* frames, int count, const TModuleSettings& settings,
               const TModuleSink& sink) {
  KeepFfmpegQuiet();
  const int width = frames[0].Width, height = frames[0].Height;
  const int delay = settings.FrameDelayMs;
  char crf[16];
  std::snprintf(crf, sizeof crf, "%d", kCrf);
  const TCodecContext codec =
      OpenEncoder("libx264", Even(width), Even(height), AV_PIX_FMT_YUV420P, [&](AVCodecContext& c) {
        c.framerate = {1000, delay};
        // What libswscale's conversion is, so that players convert back the same way.
        c.color_range = AVCOL_RANGE_MPEG;
        c.colorspace = AVCOL_SPC_SMPTE170M;
        // The MP4 keeps the parameter sets once, in its sample description.
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        CheckAv(av_opt_set(c.priv_data, "crf", crf, 0), "crf");
        // Every frame lasts the same: so says the stream's timing (else, in milliseconds, the
        // players' parsers find no frame duration).
        CheckAv(av_opt_set(c.priv_data, "x264-params", "force-cfr=1", 0), "x264-params");
      });
  TMemoryMuxer muxer("mp4", "movflags=+faststart", *codec);
  muxer.Stream().avg_frame_rate = codec->framerate;
  muxer.Start();

  // One pass's packets, each lasting one interval; the pass starts with a key frame that
  // refers to nothing before it, so later passes repeat the same packets later in time.
  std::vector<TAvPacket> pass;
  const auto keep = [&](AVPacket& packet) {
    packet.duration = delay;
    pass.push_back(NewPacket());
    av_packet_move_ref(pass.back().get(), &packet);
  };
  TFrameConverter converter(*codec, width, height);
  for (int i = 0; i < count; ++i) {
    EncodeFrame(*codec, &converter.Convert(TFrameView(frames[i]), std::int64_t{i} * delay), keep);
  }
  EncodeFrame(*codec, nullptr, keep);

  const std::int64_t passLength = std::int64_t{count} * delay;
  const TAvPacket later = NewPacket();
  for (int p = 0; p < std::max(1, settings.Loops); ++p) {
    for (const TAvPacket& packet : pass) {
      CheckAv(av_packet_ref(later.get(), packet.get()), "av_packet_ref");
      later->pts += p * passLength;
      later->dts += p * passLength;
      muxer.Write(*later);
      av_packet_unref(later.get());
    }
  }
  muxer.Finish(sink);
}

TModuleStatus Encode(const TModuleFrame* frames, std::int32_t count,
                     const TModuleSettings* settings, const TModuleSink* sink) noexcept {
  return Guarded([&] { EncodeMp4(frames, count, *settings, *sink); });
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 2304 x 1728, photo-like and random pixels, 16 frames and 30: libx264's
// pictures, its look-ahead and the packets kept took with the rest of the export up to 190 bytes
// a pixel at 2304 x 1728 (random pixels; photo-like 150), which this puts 4 % below the estimate
// (ExportMemory adds the frames and the heap's slack); at 288 x 216 and below the 16 MB of
// libx264's own tables dominate (measured 13 MB). Each later run adds the file once more to the
// memory and to the program's copy: random pixels stay under 2 bytes a pixel a frame.
std::uint64_t Memory(std::int32_t width, std::int32_t height, std::int32_t frames,
                     const TModuleSettings* settings) noexcept {
  const std::uint64_t pixels = std::uint64_t{1} * Even(width) * Even(height);
  const std::uint64_t laterRuns = std::uint64_t(std::max(1, settings->Loops) - 1);
  return pixels * (5 * std::uint64_t(frames) + 70) +
         laterRuns * 2 * 2 * pixels * std::uint64_t(frames) + (16 << 20);
}

constexpr TEncoderTable kTable{EncoderTableVersion, Encode, Memory, LastFailureText};

}  // namespace

KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
  return &kTable;
}
