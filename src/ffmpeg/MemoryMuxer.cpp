/*
 * Muxes one stream through libavformat into a growing byte vector, by way of custom read, write
 * and seek callbacks, then passes the bytes to a sink. Packets reach the vector through the
 * AVIOContext's buffer, and WriteBytes places them at the writer's cursor. A reader opened through
 * io_open shares the vector but has its own cursor. Start must precede Write, and Finish comes
 * last, since the trailer may rewrite earlier bytes.
 */
#include "ffmpeg/MemoryMuxer.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

// libavformat's buffer between the muxer and the memory.
constexpr int kAvioBuffer = 64 << 10;

// One reader or writer of a TMemoryFile: its place in the bytes.
struct TCursor {
  TMemoryFile* File;
  std::int64_t Position = 0;
};

int ReadBytes(void* opaque, std::uint8_t* buffer, int size) {
  auto& cursor = *static_cast<TCursor*>(opaque);
  const auto& bytes = cursor.File->Bytes;
  const std::int64_t left = std::int64_t(bytes.size()) - cursor.Position;
  // A cursor moved past the end gives a negative count here, and is at the end of the file too.
  if (left <= 0) return AVERROR_EOF;
  const int count = static_cast<int>(std::min<std::int64_t>(left, size));
  std::memcpy(buffer, bytes.data() + cursor.Position, static_cast<std::size_t>(count));
  cursor.Position += count;
  return count;
}

int WriteBytes(void* opaque, std::uint8_t* buffer, int size) {
  auto& cursor = *static_cast<TCursor*>(opaque);
  auto& bytes = cursor.File->Bytes;
  const std::size_t end = static_cast<std::size_t>(cursor.Position) + std::size_t(size);
  try {
    // With 100 bytes held, 20 written at 90 grow the vector to 110, while 20 written at 10
    // overwrite in place. After a seek past the end, resize fills the gap with zeros.
    if (end > bytes.size()) bytes.resize(end);
  } catch (const std::bad_alloc&) {
    // The callback is called from C code, which no exception may cross, so the failure goes back
    // as an error code.
    return AVERROR(ENOMEM);
  }
  std::memcpy(bytes.data() + cursor.Position, buffer, static_cast<std::size_t>(size));
  cursor.Position = static_cast<std::int64_t>(end);
  return size;
}

std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence) {
  auto& cursor = *static_cast<TCursor*>(opaque);
  const auto size = static_cast<std::int64_t>(cursor.File->Bytes.size());
  // A question about the size, which leaves the cursor where it is.
  if (whence & AVSEEK_SIZE) return size;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += cursor.Position;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  cursor.Position = offset;
  return offset;
}

// An AVIOContext over file, reading or writing, owning its cursor and buffer.
TAvio OpenMemory(TMemoryFile& file, bool write) {
  struct TBufferFree {
    void operator()(unsigned char* buffer) const { av_free(buffer); }
  };
  std::unique_ptr<unsigned char, TBufferFree> buffer(
      static_cast<unsigned char*>(CheckAlloc(av_malloc(kAvioBuffer))));
  auto cursor = std::make_unique<TCursor>(TCursor{&file});
  AVIOContext* context = CheckAlloc(avio_alloc_context(buffer.get(), kAvioBuffer, write ? 1 : 0,
                                                       cursor.get(), write ? nullptr : ReadBytes,
                                                       write ? WriteBytes : nullptr, SeekBytes));
  // The context now holds both pointers and TAvioFree frees them; up to here the unique_ptrs do,
  // should a step fail.
  buffer.release();
  cursor.release();
  return TAvio(context);
}

// faststart's second pass opens the file again to read it: here, the same memory.
int OpenAgain(AVFormatContext* format, AVIOContext** context, const char*, int flags,
              AVDictionary**) {
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
  // The output's opaque pointer is the writer's cursor, which leads to the file. The reader's new
  // cursor starts at 0, so reading does not move the writer.
  auto& written = *static_cast<TCursor*>(format->pb->opaque);
  try {
    *context = OpenMemory(*written.File, false).release();
  } catch (const std::bad_alloc&) {
    return AVERROR(ENOMEM);
  }
  return 0;
}

void CloseAgain(AVFormatContext*, AVIOContext* context) {
  TAvioFree{}(context);
}

}  // namespace

void TAvioFree::operator()(AVIOContext* context) const {
  delete static_cast<TCursor*>(context->opaque);
  // Taken from the context, since libavformat may have replaced the buffer it was given;
  // avio_context_free does not free it.
  av_freep(&context->buffer);
  avio_context_free(&context);
}

TMemoryMuxer::TMemoryMuxer(const char* format, const char* options, const AVCodecContext& codec)
    : output_(OpenMemory(file_, true)), codecTimeBase_(codec.time_base), packet_(NewPacket()) {
  AVFormatContext* context = nullptr;
  CheckAv(avformat_alloc_output_context2(&context, nullptr, format, nullptr), format);
  format_.reset(context);
  context->pb = output_.get();
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = OpenAgain;
  context->io_close = CloseAgain;
  stream_ = CheckAlloc(avformat_new_stream(context, nullptr));
  CheckAv(avcodec_parameters_from_context(stream_->codecpar, &codec),
          "avcodec_parameters_from_context");
  stream_->time_base = codec.time_base;
  CheckAv(av_dict_parse_string(&options_, options, "=", ":", 0), "av_dict_parse_string");
}

TMemoryMuxer::~TMemoryMuxer() {
  av_dict_free(&options_);
}

void TMemoryMuxer::Start() {
  CheckAv(avformat_write_header(format_.get(), &options_), "avformat_write_header");
  // avformat_write_header leaves in options_ just the entries that nothing consumed, so a misspelt
  // option ends here instead of being ignored.
  if (const AVDictionaryEntry* unused = av_dict_get(options_, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    throw ELibraryFailure(std::string("the muxer takes no option ") + unused->key);
  }
}

void TMemoryMuxer::Write(const AVPacket& packet) {
  CheckAv(av_packet_ref(packet_.get(), &packet), "av_packet_ref");
  // The header may have changed the stream's time base: from 1/25 to 1/12800, a timestamp of 3
  // becomes 1536.
  av_packet_rescale_ts(packet_.get(), codecTimeBase_, stream_->time_base);
  packet_->stream_index = stream_->index;
  // One stream needs no interleaving; av_write_frame leaves the packet to us.
  const int result = av_write_frame(format_.get(), packet_.get());
  // Done before the result is checked, so that a failed write leaves no reference in packet_.
  av_packet_unref(packet_.get());
  CheckAv(result, "av_write_frame");
}

void TMemoryMuxer::Finish(const TModuleSink& sink) {
  CheckAv(av_write_trailer(format_.get()), "av_write_trailer");
  // The last bytes may still be in the context's buffer; flushing first lets the error check cover
  // them too.
  avio_flush(output_.get());
  CheckAv(output_->error, "the file in memory");
  WriteToSink(sink, file_.Bytes.data(), file_.Bytes.size());
}
