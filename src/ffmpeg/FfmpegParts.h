// FFmpeg's handles as owners, its failures as exceptions in its own words, and what both of its
// modules do with a codec: frames in, converted by libswscale, and packets out.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "modules/ModuleSide.h"

struct TCodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct TFrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct TPacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TSwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using TCodecContext = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TAvFrame = std::unique_ptr<AVFrame, TFrameFree>;
using TAvPacket = std::unique_ptr<AVPacket, TPacketFree>;
using TSwsContext = std::unique_ptr<SwsContext, TSwsFree>;

// FFmpeg's messages go nowhere but to the words of a failure: the last error it logged on this
// thread is kept for the next ELibraryFailure. Called by every encode before FFmpeg is used.
void KeepFfmpegQuiet();

// Throws for an error code of FFmpeg's: std::bad_alloc for ENOMEM, else ELibraryFailure with
// what, the code's words and the last error FFmpeg logged on this thread.
void CheckAv(int result, const char* what);
// The same for an allocation that returned nullptr.
template <class T>
T* CheckAlloc(T* allocated) {
  if (!allocated) throw std::bad_alloc();
  return allocated;
}

TAvPacket NewPacket();

// The encoder named name, opened for frames of width x height in format at one frame per
// millisecond's time base with options (each a name and a value, the encoder's private ones),
// on the calling thread alone: the batch runs sheets in parallel, and a codec's own threads
// would only contend with them. configure sets the rest before it opens.
TCodecContext OpenEncoder(const char* name, int width, int height, AVPixelFormat format,
                          const std::function<void(AVCodecContext&)>& configure = {});

// The program's frames (blue, green, red) in the codec's pixel format, through libswscale, into
// one frame that is made writable again for each (the encoder may still hold the last).
// A frame smaller than the codec's (4:2:0 takes even sizes) repeats its last column and row.
class TFrameConverter {
 public:
  explicit TFrameConverter(const AVCodecContext& codec, int width, int height);
  // frame, stamped pts in the codec's time base.
  AVFrame& Convert(const TFrameView& frame, std::int64_t pts);

 private:
  int width_, height_;
  TSwsContext sws_;
  // libswscale's vector code reads past the end of a row and of the picture (past the end of
  // the frame's memory, which may be the end of what may be read): it reads this copy, whose
  // padding is zeroed once.
  TAvFrame source_;
  TAvFrame frame_;
};

// Sends frame to the encoder (nullptr: the end of the frames) and hands each packet it gives
// back to onPacket, which may keep its data (the packet is unreferenced after).
void EncodeFrame(AVCodecContext& codec, const AVFrame* frame,
                 const std::function<void(AVPacket&)>& onPacket);
