#include "picture/JpegImage.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

#include "Messages.h"

namespace {

int displayBitsPerPixel = 24;

// The largest picture the program takes: far beyond any camera sheet, small enough that the
// bitmap and libjpeg's buffers for it fit in memory.
constexpr long long kMaxPixels = 100'000'000;
constexpr std::size_t kSourceBlock = 4096;

// libjpeg reports fatal errors through error_exit, which must not return. It longjmps back
// to the setjmp of the C++ function that called into the library, which then throws: no
// C++ exception ever unwinds through libjpeg's C frames.
struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

extern "C" void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1);
}
extern "C" void EmitMessage(j_common_ptr, int) {}
extern "C" void OutputMessage(j_common_ptr) {}

// Hands the bytes held in memory to libjpeg in blocks of at most 4096 bytes.
struct TMemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  std::size_t size;
  std::size_t position;
  bool delivered;
};

extern "C" void InitSource(j_decompress_ptr) {}
extern "C" void TermSource(j_decompress_ptr) {}

extern "C" boolean FillInputBuffer(j_decompress_ptr cinfo) {
  static const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<TMemorySource*>(cinfo->src);
  if (src->position < src->size) {
    const std::size_t n = std::min(kSourceBlock, src->size - src->position);
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = n;
    src->position += n;
    src->delivered = true;
    return TRUE;
  }
  if (!src->delivered) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  // Out of data: end the picture here, as libjpeg's own file source does.
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->pub.next_input_byte = kFakeEoi;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

extern "C" void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<TMemorySource*>(cinfo->src);
  std::size_t left = static_cast<std::size_t>(count);
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

// One decompressor with its error and source managers; destroyed on every path.
class TDecompressor {
 public:
  TDecompressor(const std::vector<std::uint8_t>& data) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&error, 0, sizeof error);
    std::memset(&source, 0, sizeof source);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.emit_message = EmitMessage;
    error.pub.output_message = OutputMessage;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.data = data.data();
    source.size = data.size();
  }
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;
  ~TDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  [[noreturn]] void Throw() const { throw EJpegError(error.pub.msg_code); }

  jpeg_decompress_struct cinfo;
  TErrorManager error;
  TMemorySource source;
  bool created = false;
};

// Creates the decompressor and reads the header. Returns false after a libjpeg error.
// Nothing with a destructor lives in this frame, so the longjmp back to it is sound.
bool ReadHeader(TDecompressor& d) {
  if (setjmp(d.error.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.src = &d.source.pub;
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

struct TDecodePlan {
  bool quantize;
  int displayBits;
};

// Starts decompression and sizes the bitmap; false after a libjpeg error.
bool Start(TDecompressor& d, const TDecodePlan& plan) {
  if (setjmp(d.error.jump)) return false;
  j_decompress_ptr cinfo = &d.cinfo;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->do_block_smoothing = TRUE;
  if (plan.quantize) {
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
  } else {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(cinfo);
  return true;
}

// Reads every scanline into the bitmap's rows; false after a libjpeg error.
bool ReadRows(TDecompressor& d, TBitmap& bitmap) {
  if (setjmp(d.error.jump)) return false;
  j_decompress_ptr cinfo = &d.cinfo;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = bitmap.ScanLine(static_cast<int>(cinfo->output_scanline));
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " × " + std::to_string(height);
}

// Closes the descriptor on every path.
class TReadHandle {
 public:
  explicit TReadHandle(int fd) : fd_(fd) {}
  TReadHandle(const TReadHandle&) = delete;
  TReadHandle& operator=(const TReadHandle&) = delete;
  ~TReadHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads a regular file whole. O_NONBLOCK keeps a FIFO from blocking the open; anything but a
// regular file counts as a file that cannot be opened.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
  TReadHandle fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw EKinoqError(FormatMessage(msg::FileOpen, fileName));
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKinoqError(std::string(msg::ReadError));
    done += static_cast<std::size_t>(n);
  }
  return data;
}

}  // namespace

void SetDisplayBitsPerPixel(int bits) {
  displayBitsPerPixel = bits;
}
int DisplayBitsPerPixel() {
  return displayBitsPerPixel;
}

void TJPEGImage::LoadFromFile(const std::string& fileName) {
  std::vector<std::uint8_t> data = ReadWholeFile(fileName);

  int width = 0, height = 0;
  bool grayscale = false, progressive = false;
  if (!data.empty()) {
    TDecompressor d(data);
    if (!ReadHeader(d)) d.Throw();
    width = static_cast<int>(d.cinfo.image_width);
    height = static_cast<int>(d.cinfo.image_height);
    grayscale = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    progressive = jpeg_has_multiple_scans(&d.cinfo);
  }
  data_ = std::move(data);
  width_ = width;
  height_ = height;
  grayscale_ = grayscale;
  progressive_ = progressive;
}

void TJPEGImage::DecodeTo(TBitmap& bitmap, int displayBits) const {
  TDecompressor d(data_);
  if (!ReadHeader(d)) d.Throw();
  const J_COLOR_SPACE out = d.cinfo.out_color_space;  // the library's default for this file
  if (out != JCS_RGB && out != JCS_GRAYSCALE) {
    throw EKinoqError("CMYK の JPEG には対応していません");
  }
  if (static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height > kMaxPixels) {
    throw EKinoqError("画像が大きすぎます (" + SizeText(d.cinfo.image_width, d.cinfo.image_height) +
                      ")");
  }
  const TDecodePlan plan{out == JCS_GRAYSCALE || displayBits <= 8, displayBits};
  if (!Start(d, plan)) d.Throw();

  TBitmap result(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                 plan.quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (plan.quantize) {
    std::vector<TPaletteEntry> palette(static_cast<std::size_t>(d.cinfo.actual_number_of_colors));
    const bool gray = d.cinfo.out_color_components == 1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette[i].Red = d.cinfo.colormap[0][i];
      palette[i].Green = d.cinfo.colormap[gray ? 0 : 1][i];
      palette[i].Blue = d.cinfo.colormap[gray ? 0 : 2][i];
    }
    result.SetPalette(std::move(palette));
  }
  if (!ReadRows(d, result)) d.Throw();
  bitmap = std::move(result);
}
