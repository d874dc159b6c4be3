#include "picture/JpegDecompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <jerror.h>
#include <unistd.h>

#include <new>

#include "messages/Messages.h"

namespace {

// libjpeg's small allocations (tables, pools, the colour converter's lookups), rounded up.
constexpr std::uint64_t kLibraryTables = 512 << 10;

extern "C" void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1);
}
// Nothing is printed. Warnings (level -1: corrupt or truncated data the library decodes past)
// are counted, and the first one's text is kept, for kinoquad-export to name.
extern "C" void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<TErrorManager*>(cinfo->err);
  const auto* src =
      reinterpret_cast<TMemorySource*>(reinterpret_cast<j_decompress_ptr>(cinfo)->src);
  if (src && src->exhausted) ++error->warningsPastEnd;
  if (error->pub.num_warnings++ == 0) (*error->pub.format_message)(cinfo, error->firstWarning);
}
extern "C" void OutputMessage(j_common_ptr) {}

std::uint64_t Blocks(const jpeg_component_info& component) {
  return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

// Called before each step of the input, so a new scan is counted once its header is read and
// before any of its data is decoded.
extern "C" void CheckScanCost(j_common_ptr common) {
  auto* limit = reinterpret_cast<TScanLimit*>(common->progress);
  const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number == limit->scan) return;
  limit->scan = cinfo->input_scan_number;
  std::uint64_t pictureBlocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c) pictureBlocks += Blocks(cinfo->comp_info[c]);
  for (int c = 0; c < cinfo->comps_in_scan; ++c)
    limit->scanBlocks += Blocks(*cinfo->cur_comp_info[c]);
  if (limit->scanBlocks > MaxBlockPasses * pictureBlocks) {
    limit->exceeded = true;
    ERREXIT(common, JERR_BAD_PROGRESSION);  // not shown: Throw() sees `exceeded`
  }
}

extern "C" void InitSource(j_decompress_ptr) {}
extern "C" void TermSource(j_decompress_ptr) {}

extern "C" boolean FillInputBuffer(j_decompress_ptr cinfo) {
  static const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<TMemorySource*>(cinfo->src);
  if (src->position < src->size) {
    // All that is left at once: libjpeg decodes the last 512 bytes of a block slowly.
    const std::size_t n = src->size - src->position;
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = n;
    src->position += n;
    src->delivered = true;
    return TRUE;
  }
  if (src->fileLeft > 0) {
    ssize_t n = 0;
    do {
      n = ::read(src->fd, src->block, std::min<std::uint64_t>(ReadBlock, src->fileLeft));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {  // a read error, or the file has shrunk since its size was taken
      src->readFailed = true;
      src->readErrno = n < 0 ? errno : 0;
      ERREXIT(cinfo, JERR_FILE_READ);
    }
    src->fileLeft -= static_cast<std::uint64_t>(n);
    src->pub.next_input_byte = src->block;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    src->delivered = true;
    return TRUE;
  }
  if (!src->delivered) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  // Out of data: end the picture here, as libjpeg's own file source does.
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->exhausted = true;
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

}  // namespace

bool ReadHeader(TDecompressor& d) {
  if (setjmp(d.error.jump)) return false;
  d.created = true;  // destroying a zeroed or half-made decompressor is safe
  jpeg_create_decompress(&d.cinfo);
  d.cinfo.progress = &d.scanLimit.pub;
  d.cinfo.src = &d.source.pub;
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

bool CheckedQuantize(const jpeg_decompress_struct& cinfo, int displayBits) {
  const J_COLOR_SPACE out = cinfo.out_color_space;  // the library's default for this file
  if (out != JCS_RGB && out != JCS_GRAYSCALE) {
    const J_COLOR_SPACE stored = cinfo.jpeg_color_space;
    throw EKinoqError(stored == JCS_CMYK || stored == JCS_YCCK ? msg::CmykJpeg : msg::ColorSpace);
  }
  if (static_cast<long long>(cinfo.image_width) * cinfo.image_height > MaxDecodePixels) {
    throw EKinoqError(msg::TooLarge, {SizeText(cinfo.image_width, cinfo.image_height)});
  }
  return out == JCS_GRAYSCALE || displayBits <= 8;
}

bool SeveralScans(const jpeg_decompress_struct& cinfo) {
  // Reads the header's fields only.
  return jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo));
}

std::uint64_t LibraryMemory(const jpeg_decompress_struct& cinfo, bool quantize) {
  using U = std::uint64_t;
  const U width = cinfo.image_width, height = cinfo.image_height;
  const U rowsPerIMCU = U(cinfo.max_v_samp_factor) * DCTSIZE;
  // The strips: an iMCU row of every component with its context rows, the upsampled rows and
  // the output rows, each a few times over.
  U bytes = kLibraryTables + 4 * (width + DCTSIZE * 4) * U(cinfo.num_components) * rowsPerIMCU;
  if (SeveralScans(cinfo)) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      const U across = (U(comp.width_in_blocks) + comp.h_samp_factor - 1) / comp.h_samp_factor;
      const U down = (U(comp.height_in_blocks) + comp.v_samp_factor - 1) / comp.v_samp_factor;
      bytes += across * U(comp.h_samp_factor) * down * U(comp.v_samp_factor) * sizeof(JBLOCK);
    }
  }
  // The two-pass quantizer keeps the whole colour picture and its histogram (StartDecompress
  // turns it off for grayscale output).
  if (quantize && cinfo.out_color_space != JCS_GRAYSCALE && cinfo.two_pass_quantize) {
    const U rows = (height + rowsPerIMCU - 1) / rowsPerIMCU * rowsPerIMCU;
    bytes += width * 3 * rows + 32 * 64 * 32 * 2;
  }
  return bytes;
}

bool StartDecompress(TDecompressor& d, bool quantize) {
  if (setjmp(d.error.jump)) return false;
  j_decompress_ptr cinfo = &d.cinfo;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->do_block_smoothing = TRUE;
  if (quantize) {
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
    // The library quantizes one channel in one pass whatever this says; saying it lets rows be
    // skipped, which the two-pass quantizer does not allow.
    if (cinfo->out_color_space == JCS_GRAYSCALE) cinfo->two_pass_quantize = FALSE;
  } else {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(cinfo);
  return true;
}

bool ReadWhole(const TDecompressor& d) {
  if (!d.source.exhausted) return true;
  const jpeg_decompress_struct& cinfo = d.cinfo;
  if (!cinfo.progressive_mode || !cinfo.coef_bits || d.error.warningsPastEnd > 0) return false;
  for (int c = 0; c < cinfo.num_components; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (cinfo.coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

std::vector<TPaletteEntry> ColourMap(const jpeg_decompress_struct& cinfo) {
  std::vector<TPaletteEntry> palette(static_cast<std::size_t>(cinfo.actual_number_of_colors));
  const bool gray = cinfo.out_color_components == 1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i].Red = cinfo.colormap[0][i];
    palette[i].Green = cinfo.colormap[gray ? 0 : 1][i];
    palette[i].Blue = cinfo.colormap[gray ? 0 : 2][i];
  }
  return palette;
}

TDecompressor::TDecompressor(const std::uint8_t* data, std::size_t size) {
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&error, 0, sizeof error);
  std::memset(&source, 0, sizeof source);
  std::memset(&scanLimit, 0, sizeof scanLimit);
  scanLimit.pub.progress_monitor = CheckScanCost;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  error.pub.emit_message = EmitMessage;
  error.pub.output_message = OutputMessage;
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.data = data;
  source.size = size;
  source.fd = -1;
}

TDecompressor::~TDecompressor() {
  if (created) jpeg_destroy_decompress(&cinfo);
}

void TDecompressor::MoveSource(const std::uint8_t* data, std::size_t size) {
  // Where libjpeg stands: the bytes handed over less those it has not read yet. Once exhausted
  // it reads the fake end of image, which stays where it is.
  if (!source.exhausted) {
    source.pub.next_input_byte = data + (source.position - source.pub.bytes_in_buffer);
  }
  source.data = data;
  source.size = size;
}

void TDecompressor::ReadOnFrom(std::unique_ptr<TDescriptor> file, std::uint64_t bytes) {
  block_ = std::make_unique_for_overwrite<JOCTET[]>(ReadBlock);
  file_ = std::move(file);
  source.fd = file_->Get();
  source.fileLeft = bytes;
  source.block = block_.get();
}

void TDecompressor::Throw() const {
  if (source.readFailed) throw EKinoqError(msg::ReadError, {}, source.readErrno);
  if (scanLimit.exceeded) {
    throw EKinoqError(msg::TooManyScans, {std::to_string(MaxBlockPasses)});
  }
  if (error.pub.msg_code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
  // The library's words for the error, from the code and parameters it left behind.
  char text[JMSG_LENGTH_MAX] = {};
  auto* common = reinterpret_cast<j_common_ptr>(const_cast<jpeg_decompress_struct*>(&cinfo));
  (*error.pub.format_message)(common, text);
  throw EJpegError(error.pub.msg_code, text);
}
