/*
 * Streams a GIF to the sink through giflib, block by block, so the order of calls is the order in
 * the file. The constructor writes the header and global table, PutLoops belongs before the first
 * PutImage, and Close ends the file. giflib hands its bytes to Write, which passes them on and
 * records a refusal in outOfMemory_; Check and Fail turn failed results into exceptions.
 */
#include "gif/GifWriter.h"

#include <memory>
#include <new>
#include <string>

namespace {

struct TColorMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// A colour table of colors, padded to a power of two; none for no colours.
std::unique_ptr<ColorMapObject, TColorMapFree> ColorMap(const TColors& colors) {
  if (colors.empty()) return nullptr;
  // Doubles from 2 until the colours fit, as giflib makes no map whose size is not a power of two:
  // 5 colours give 8 entries, the last 3 black.
  int size = 2;
  while (size < static_cast<int>(colors.size())) size *= 2;
  std::unique_ptr<ColorMapObject, TColorMapFree> map(GifMakeMapObject(size, nullptr));
  if (!map) throw std::bad_alloc();
  for (int c = 0; c < size; ++c) {
    const TColor color = c < static_cast<int>(colors.size()) ? colors[c] : TColor{};
    map->Colors[c] = {color.R, color.G, color.B};
  }
  return map;
}

}  // namespace

TGifWriter::TGifWriter(const TModuleSink& sink, int width, int height, const TColors& global)
    : sink_(sink) {
  int error = 0;
  gif_ = EGifOpen(this, Write, &error);
  if (!gif_) Fail(error);
  // The header goes out with the screen descriptor, so the version must be set before it.
  EGifSetGifVersion(gif_, true);
  const auto map = ColorMap(global);
  Check(EGifPutScreenDesc(gif_, width, height, 8, 0, map.get()));
}

TGifWriter::~TGifWriter() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

void TGifWriter::PutLoops(int loops) {
  if (loops == 1) return;
  const int repeats = loops == 0 ? 0 : loops - 1;
  // The count is stored low byte first: 301 loops make 300 repeats, 0x12C, written as 44 and 1.
  const GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                static_cast<GifByteType>(repeats >> 8)};
  Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
  Check(EGifPutExtensionBlock(gif_, 3, count));
  Check(EGifPutExtensionTrailer(gif_));
}

void TGifWriter::PutImage(int delayCs, const TImage& image) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delayCs;
  control.TransparentColor = image.Transparent;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  const TRect& rect = image.Rect;
  const auto map = ColorMap(image.Palette);
  Check(EGifPutImageDesc(gif_, rect.Left, rect.Top, rect.Width, rect.Height, false, map.get()));
  for (int y = 0; y < rect.Height; ++y) {
    // giflib takes the line as not const, and only reads it.
    auto* line = const_cast<GifByteType*>(image.Indices.data() + std::size_t{1} * y * rect.Width);
    Check(EGifPutLine(gif_, line, rect.Width));
  }
}

void TGifWriter::Close() {
  int error = 0;
  GifFileType* gif = gif_;
  // Cleared before closing, so that the destructor does not close the file again when Fail throws.
  gif_ = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
}

// Called from giflib's C code: nothing may unwind through it.
int TGifWriter::Write(GifFileType* gif, const GifByteType* data, int length) noexcept {
  auto* self = static_cast<TGifWriter*>(gif->UserData);
  if (!self->sink_.Write(self->sink_.Context, data, static_cast<std::size_t>(length))) {
    // Returning less than length reports a failed write to giflib, whose error code cannot tell
    // why; the flag lets Fail throw bad_alloc.
    self->outOfMemory_ = true;
    return 0;
  }
  return length;
}

void TGifWriter::Check(int result) {
  if (result != GIF_OK) Fail(gif_->Error);
}

void TGifWriter::Fail(int error) const {
  if (outOfMemory_ || error == E_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
  const char* words = GifErrorString(error);
  throw ELibraryFailure(words ? words : "giflib error " + std::to_string(error));
}
