#include "ffmpeg/FfmpegParts.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Plain bytes, as ModuleSide keeps its words: nothing to destroy in a module that stays loaded.
thread_local char lastLogged[256];

// FFmpeg's and libx264's messages (the latter through libavcodec): errors kept for the failure
// they come before, the rest dropped. A program's standard error is its own.
void KeepError(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  int prefix = 0;
  char line[sizeof lastLogged];
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
  std::size_t length = std::strlen(line);
  while (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  std::memcpy(lastLogged, line, length + 1);
}

}  // namespace

void KeepFfmpegQuiet() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepError); });
  lastLogged[0] = '\0';
}

void CheckAv(int result, const char* what) {
  if (result >= 0) return;
  if (result == AVERROR(ENOMEM)) throw std::bad_alloc();
  char words[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(result, words, sizeof words);
  std::string text = std::string(what) + ": " + words;
  if (lastLogged[0]) text += std::string(" (") + lastLogged + ")";
  throw ELibraryFailure(text);
}

TAvPacket NewPacket() {
  return TAvPacket(CheckAlloc(av_packet_alloc()));
}

TCodecContext OpenEncoder(const char* name, int width, int height, AVPixelFormat format,
                          const std::function<void(AVCodecContext&)>& configure) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) throw ELibraryFailure(std::string("libavcodec has no encoder ") + name);
  TCodecContext context(CheckAlloc(avcodec_alloc_context3(codec)));
  context->width = width;
  context->height = height;
  context->pix_fmt = format;
  context->time_base = {1, 1000};
  context->thread_count = 1;
  if (configure) configure(*context);
  CheckAv(avcodec_open2(context.get(), codec, nullptr), name);
  return context;
}

TFrameConverter::TFrameConverter(const AVCodecContext& codec, int width, int height)
    : width_(width), height_(height) {
  // Exact rounding: the conversion of a still picture once, where speed matters less than in
  // a player. Same size, so the filter only decides how chroma is subsampled.
  sws_.reset(CheckAlloc(sws_getContext(
      width, height, AV_PIX_FMT_BGR24, width, height, codec.pix_fmt,
      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr)));
  source_.reset(CheckAlloc(av_frame_alloc()));
  source_->format = AV_PIX_FMT_BGR24;
  source_->width = width;
  source_->height = height;
  CheckAv(av_frame_get_buffer(source_.get(), 0), "av_frame_get_buffer");
  std::memset(source_->buf[0]->data, 0, source_->buf[0]->size);
  frame_.reset(CheckAlloc(av_frame_alloc()));
  frame_->format = codec.pix_fmt;
  frame_->width = codec.width;
  frame_->height = codec.height;
  CheckAv(av_frame_get_buffer(frame_.get(), 0), "av_frame_get_buffer");
}

AVFrame& TFrameConverter::Convert(const TFrameView& frame, std::int64_t pts) {
  CheckAv(av_frame_make_writable(frame_.get()), "av_frame_make_writable");
  const auto rowBytes = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(source_->data[0] + std::ptrdiff_t{y} * source_->linesize[0], frame.ScanLine(y),
                rowBytes);
  }
  sws_scale(sws_.get(), source_->data, source_->linesize, 0, height_, frame_->data,
            frame_->linesize);
  // Only the luma plane can be larger than the picture: libswscale fills the chroma planes'
  // odd last column and row itself.
  if (frame_->format == AV_PIX_FMT_YUV420P) {
    std::uint8_t* luma = frame_->data[0];
    const int pitch = frame_->linesize[0];
    for (int y = 0; y < height_; ++y) {
      for (int x = width_; x < frame_->width; ++x) luma[y * pitch + x] = luma[y * pitch + x - 1];
    }
    for (int y = height_; y < frame_->height; ++y) {
      std::memcpy(luma + y * pitch, luma + (y - 1) * pitch, static_cast<std::size_t>(pitch));
    }
  }
  frame_->pts = pts;
  return *frame_;
}

void EncodeFrame(AVCodecContext& codec, const AVFrame* frame,
                 const std::function<void(AVPacket&)>& onPacket) {
  CheckAv(avcodec_send_frame(&codec, frame), "avcodec_send_frame");
  const TAvPacket packet = NewPacket();
  for (;;) {
    const int result = avcodec_receive_packet(&codec, packet.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    CheckAv(result, "avcodec_receive_packet");
    onPacket(*packet);
    av_packet_unref(packet.get());
  }
}
