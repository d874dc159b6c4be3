// Feeds small random frame sets to the encoders: 1 to 5 frames of 1 to 24 x 24 pixels, drawn
// from a palette of 1 to 600 colours, at a random delay, loop count and direction. Each file is
// read back by the format's own library (giflib, libwebp's animation decoder, libspng, FFmpeg's
// demuxers and decoders), never by our code: lossless WebP, APNG and PNG must give every pixel
// back, and so must the GIF whenever the frames hold at most 256 colours together (else it must
// still hold every frame at its size); the MP4 must hold every frame of every run, at its size
// made even.
// Anything else, or any failure but running out of memory, ends the run.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}
#include <gif_lib.h>
#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "encoders/FrameEncode.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "kinoq fuzz animation: %s\n", what);
    std::abort();
  }
}

using TBytes = std::vector<std::uint8_t>;

// The input's bytes one by one, then zeros.
class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

// A frame's pixels as red, green, blue rows.
TBytes Rgb(const TBitmap& frame) {
  TBytes rgb;
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* p = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x, p += 3) rgb.insert(rgb.end(), {p[2], p[1], p[0]});
  }
  return rgb;
}

struct TGifReader {
  const TBytes& File;
  std::size_t At = 0;
};

int ReadGif(GifFileType* gif, GifByteType* into, int length) {
  auto* reader = static_cast<TGifReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(length, reader->File.size() - reader->At);
  std::memcpy(into, reader->File.data() + reader->At, n);
  reader->At += n;
  return static_cast<int>(n);
}

// The GIF's frames as a viewer shows them, each image over what the ones before left.
std::vector<TBytes> ShownGif(const TBytes& file, int width, int height) {
  TGifReader reader{file};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
  Require(gif, "giflib cannot open the GIF");
  const std::unique_ptr<GifFileType, void (*)(GifFileType*)> closed(
      gif, [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  Require(DGifSlurp(gif) == GIF_OK, "giflib cannot read the GIF");
  Require(gif->SWidth == width && gif->SHeight == height, "the GIF's size");
  std::vector<TBytes> shown;
  TBytes canvas(std::size_t{3} * width * height);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    Require(d.Left >= 0 && d.Top >= 0 && d.Left + d.Width <= width && d.Top + d.Height <= height,
            "an image outside the screen");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    Require(map, "an image without a colour table");
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == control.TransparentColor) continue;
        Require(index < map->ColorCount, "an index past the colour table");
        const GifColorType& c = map->Colors[index];
        std::uint8_t* p = &canvas[3 * (std::size_t{1} * (d.Top + y) * width + d.Left + x)];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      }
    }
    shown.push_back(canvas);
  }
  return shown;
}

// The WebP's frames as they play, one for each frameDelayMs of count: libwebp's encoder merges
// a frame into the one before when they show alike, adding up their durations, and frames all
// alike into one still picture.
std::vector<TBytes> ShownWebp(const TBytes& file, int width, int height, int frameDelayMs,
                              int count) {
  WebPAnimDecoderOptions options;
  Require(WebPAnimDecoderOptionsInit(&options), "libwebp's version");
  options.color_mode = MODE_RGBA;
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  Require(decoder != nullptr, "libwebp cannot read the WebP");
  WebPAnimInfo info;
  Require(WebPAnimDecoderGetInfo(decoder.get(), &info), "no animation info");
  Require(int(info.canvas_width) == width && int(info.canvas_height) == height, "the WebP's size");
  std::vector<TBytes> shown;
  int end = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    Require(WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp), "a WebP frame");
    TBytes rgb;
    for (std::size_t i = 0; i < std::size_t{4} * width * height; i += 4) {
      rgb.insert(rgb.end(), rgba + i, rgba + i + 3);
    }
    if (timestamp == 0 && !WebPAnimDecoderHasMoreFrames(decoder.get())) {
      return std::vector<TBytes>(count, rgb);  // a still picture
    }
    Require(timestamp > end && (timestamp - end) % frameDelayMs == 0, "a WebP frame's duration");
    for (; end < timestamp; end += frameDelayMs) shown.push_back(rgb);
  }
  return shown;
}

TBytes ShownPng(const TBytes& file) {
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  Require(ctx != nullptr && spng_set_png_buffer(ctx.get(), file.data(), file.size()) == 0,
          "libspng cannot take the PNG");
  std::size_t size = 0;
  Require(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) == 0, "the PNG's size");
  TBytes rgb(size);
  Require(spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0) == 0,
          "libspng cannot read the PNG");
  return rgb;
}

// An MP4's or APNG's frames as FFmpeg decodes them, as red, green, blue rows of width x height,
// read from a file in memory.
std::vector<TBytes> ShownByFfmpeg(const TBytes& file, int width, int height) {
  av_log_set_level(AV_LOG_QUIET);
  const int fd = memfd_create("kinoq-fuzz", 0);
  Require(fd >= 0 && write(fd, file.data(), file.size()) == ssize_t(file.size()), "memfd");
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  AVFormatContext* format = nullptr;
  Require(avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0,
          "FFmpeg cannot open the file");
  Require(avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1,
          "FFmpeg finds no one stream");
  const AVCodecParameters* parameters = format->streams[0]->codecpar;
  Require(parameters->width == width && parameters->height == height, "the file's size");
  AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
  Require(codec && avcodec_parameters_to_context(codec, parameters) == 0 &&
              avcodec_open2(codec, nullptr, nullptr) == 0,
          "FFmpeg cannot decode the file");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<TBytes> shown;
  const auto receive = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      // libswscale writes whole vectors: into a frame of its own, padded, then copied.
      AVFrame* rgb = av_frame_alloc();
      rgb->format = AV_PIX_FMT_RGB24;
      rgb->width = width;
      rgb->height = height;
      Require(av_frame_get_buffer(rgb, 0) == 0, "av_frame_get_buffer");
      SwsContext* sws = sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      Require(sws != nullptr, "libswscale");
      sws_scale(sws, frame->data, frame->linesize, 0, height, rgb->data, rgb->linesize);
      sws_freeContext(sws);
      TBytes pixels;
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb->data[0] + std::ptrdiff_t{rgb->linesize[0]} * y;
        pixels.insert(pixels.end(), row, row + 3 * width);
      }
      av_frame_free(&rgb);
      shown.push_back(std::move(pixels));
    }
  };
  while (av_read_frame(format, packet) == 0) {
    Require(avcodec_send_packet(codec, packet) == 0, "FFmpeg refuses a packet");
    av_packet_unref(packet);
    receive();
  }
  avcodec_send_packet(codec, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  close(fd);
  return shown;
}

// The frames the encoders were given, as they must show them.
void ExpectShown(const std::vector<TBytes>& shown, const std::vector<TBitmap>& frames,
                 const char* what) {
  Require(shown.size() == frames.size(), what);
  for (std::size_t i = 0; i < frames.size(); ++i) Require(shown[i] == Rgb(frames[i]), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TReader in(data, size);
  const int count = 1 + static_cast<int>(in.Next() % 5);
  const int width = 1 + static_cast<int>(in.Next() % 24);
  const int height = 1 + static_cast<int>(in.Next() % 24);
  const unsigned colours = 1 + (in.Next() | in.Next() << 8) % 600;
  TAnimationSettings settings;
  settings.FrameDelayMs = 1 + static_cast<int>((in.Next() | in.Next() << 8) % 2000);
  settings.Loops = static_cast<int>(in.Next() % 4);
  settings.Bounce = in.Next() % 2 == 1;
  // The palette from the input's bytes, spread by a multiplier so that few bytes still give
  // many colours.
  std::vector<std::uint32_t> palette(colours);
  std::uint32_t state = in.Next() | in.Next() << 8;
  for (std::uint32_t& c : palette) {
    state = state * 1664525u + 1013904223u + in.Next();
    c = state >> 8;
  }
  std::vector<TBitmap> frames;
  std::set<std::uint32_t> used;
  for (int f = 0; f < count; ++f) {
    TBitmap frame(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = frame.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 3) {
        const std::uint32_t c =
            palette[(in.Next() | (x * 7 + y * 13 + f) << 8) % colours] & 0xFFFFFF;
        used.insert(c);
        p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = c >> 16;
      }
    }
    frames.push_back(std::move(frame));
  }
  try {
    const std::vector<TBytes> gif = ShownGif(EncodeGif(frames, settings), width, height);
    if (used.size() <= 256) {
      ExpectShown(gif, frames, "the GIF's frames differ from the frames given");
    } else {
      Require(gif.size() == frames.size(), "the GIF's frame count");
    }
    ExpectShown(
        ShownWebp(EncodeWebp(frames, settings), width, height, settings.FrameDelayMs, count),
        frames, "the lossless WebP's frames differ from the frames given");
    Require(ShownPng(EncodePng(frames[0])) == Rgb(frames[0]), "the PNG differs from its frame");
    ExpectShown(ShownByFfmpeg(EncodeApng(frames, settings), width, height), frames,
                "the APNG's frames differ from the frames given");
    const std::size_t runs = static_cast<std::size_t>(settings.Loops > 1 ? settings.Loops : 1);
    Require(
        ShownByFfmpeg(EncodeMp4(frames, settings), width + width % 2, height + height % 2).size() ==
            frames.size() * runs,
        "the MP4's frame count");
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
