#include "picture/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

int TBitmap::BytesPerPixel(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf8bit:
      return 1;
    case TPixelFormat::pf24bit:
      return 3;
    case TPixelFormat::pf32bit:
      return 4;
  }
  return 3;
}

namespace {

// Bytes of one row, padded to a multiple of 4.
std::uint64_t RowBytes(int width, TPixelFormat format) {
  return (static_cast<std::uint64_t>(width) * TBitmap::BytesPerPixel(format) + 3) & ~3ull;
}

}  // namespace

std::size_t TBitmap::ImageSize(int width, int height, TPixelFormat format) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  const std::uint64_t size = RowBytes(width, format) * static_cast<std::uint64_t>(height);
  if (size > std::numeric_limits<std::ptrdiff_t>::max()) throw std::bad_alloc();
  return static_cast<std::size_t>(size);
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  Assign(width, height, format);
}

namespace {

constexpr std::size_t kPage = 4096, kHugePage = 2 << 20, kOffset = 16;
// The block's start is kept in the offset's last bytes.
static_assert(kOffset >= sizeof(void*));

std::size_t PixelsAlignment(std::size_t bytes) {
  return bytes >= kHugePage ? kHugePage : kPage;
}

}  // namespace

void* TBitmap::AllocatePixels(std::size_t bytes) {
  const std::size_t alignment = PixelsAlignment(bytes);
  // Aligned within a plain block, not by an aligned allocation: the heap splits a block to align
  // it, and a batch's bitmaps of alternating sizes then left it in pieces, grown by 12 MB over
  // its first 40 sheets, each new page a fault. The block's start is kept just before the pixels.
  if (bytes > std::numeric_limits<std::size_t>::max() - alignment - kOffset) {
    throw std::bad_alloc();
  }
  auto* raw = static_cast<char*>(std::malloc(bytes + alignment + kOffset));
  if (!raw) throw std::bad_alloc();
  char* const boundary =
      raw + (alignment - reinterpret_cast<std::uintptr_t>(raw) % alignment) % alignment;
  if (alignment == kHugePage) {
    // Only a hint: where the kernel refuses, the pages come as usual.
    ::madvise(boundary, (bytes + kOffset) / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
  char* const pixels = boundary + kOffset;
  std::memcpy(pixels - sizeof raw, &raw, sizeof raw);
  return pixels;
}

void TBitmap::FreePixels(void* pixels, std::size_t) noexcept {
  char* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(pixels) - sizeof raw, sizeof raw);
  std::free(raw);
}

void TBitmap::Assign(int width, int height, TPixelFormat format) {
  AssignUncleared(width, height, format);
  Clear();
}

void TBitmap::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
}

void TBitmap::AssignUncleared(int width, int height, TPixelFormat format) {
  const std::size_t size = ImageSize(width, height, format);
  decltype(pixels_) pixels(size);  // allocate first: on failure the bitmap stays as it was
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = static_cast<std::size_t>(RowBytes(width, format));  // ImageSize checked it fits
}

std::uint32_t TBitmap::PixelRGB(int x, int y) const {
  const std::uint8_t* p = ScanLine(y) + static_cast<std::size_t>(x) * BytesPerPixel();
  if (format_ == TPixelFormat::pf8bit) {
    if (*p >= palette_.size()) return 0;
    const TPaletteEntry& e = palette_[*p];
    return (std::uint32_t{e.Red} << 16) | (std::uint32_t{e.Green} << 8) | e.Blue;
  }
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
