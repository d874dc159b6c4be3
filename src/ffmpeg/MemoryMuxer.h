// One stream muxed by libavformat into memory, handed to the module's sink once the file is
// whole. The memory seeks and reads back as a file does, which the muxers ask of their output:
// the MP4's index moved to the front (faststart reads the file again through io_open), the
// APNG's frame count written at its start at the end.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <vector>

#include "ffmpeg/FfmpegParts.h"

// The file's bytes, and where each of its readers and its writer stand.
struct TMemoryFile {
  std::vector<std::uint8_t> Bytes;
};

struct TAvioFree {
  void operator()(AVIOContext* context) const;
};
using TAvio = std::unique_ptr<AVIOContext, TAvioFree>;

class TMemoryMuxer {
 public:
  // The muxer format (as "mp4"), its options (as "movflags=+faststart:plays=0", av_dict_parse
  // 's form), one stream of codec's parameters and time base.
  TMemoryMuxer(const char* format, const char* options, const AVCodecContext& codec);
  TMemoryMuxer(const TMemoryMuxer&) = delete;
  TMemoryMuxer& operator=(const TMemoryMuxer&) = delete;
  ~TMemoryMuxer();

  AVStream& Stream() { return *stream_; }
  // Writes the header with the options; the stream's time base is then the muxer's.
  void Start();
  // packet, stamped in the codec's time base, written as it is (the caller keeps it).
  void Write(const AVPacket& packet);
  // The trailer, then the whole file to sink.
  void Finish(const TModuleSink& sink);

 private:
  struct TFormatFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
  };
  TMemoryFile file_;
  TAvio output_;
  std::unique_ptr<AVFormatContext, TFormatFree> format_;
  AVStream* stream_ = nullptr;
  AVDictionary* options_ = nullptr;
  AVRational codecTimeBase_;
  TAvPacket packet_;
};
