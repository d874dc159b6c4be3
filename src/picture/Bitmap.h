// TBitmap: the program's in-memory picture. Rows run top to bottom, each padded to a multiple
// of 4 bytes, so that a QImage can show the same memory without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "picture/Uninitialised.h"

enum class TPixelFormat {
  pf8bit,   // one palette index per pixel
  pf24bit,  // blue, green, red
  pf32bit,  // the display's own format: blue, green, red, 0xFF (QImage::Format_RGB32)
};

struct TPaletteEntry {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// A rectangle of a picture's pixels; Right and Bottom are exclusive.
struct TSheetRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TSheetRect&) const = default;
  // Whether it lies wholly on a picture of that size.
  bool Within(int width, int height) const {
    return Left >= 0 && Top >= 0 && Right <= width && Bottom <= height;
  }
};

// A grid of equal cells of a sheet, Across by Down: cell (a, d) covers the columns from
// Left + a * StepX and the rows from Top + d * StepY, Width by Height pixels.
struct TSheetCells {
  int Left = 0, Top = 0;
  int StepX = 0, StepY = 0;
  int Width = 0, Height = 0;
  int Across = 0, Down = 0;
};

class TBitmap {
 public:
  TBitmap() = default;
  // A bitmap of the given size and format with every byte zero (black, or palette entry 0).
  TBitmap(int width, int height, TPixelFormat format);

  // Gives the bitmap a new size and format; the pixels become zero and the palette is kept.
  void Assign(int width, int height, TPixelFormat format);
  // The same, but the pixels are left undefined: for a caller that writes every one at once.
  void AssignUncleared(int width, int height, TPixelFormat format);
  // Every pixel byte zero again, size and format kept.
  void Clear();

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  int BytesPerPixel() const { return BytesPerPixel(format_); }
  static int BytesPerPixel(TPixelFormat format);
  std::size_t Stride() const { return stride_; }
  // Bytes a bitmap of this size and format takes; throws when it cannot be addressed.
  static std::size_t ImageSize(int width, int height, TPixelFormat format);

  std::uint8_t* ScanLine(int row) {
    return pixels_.data() + stride_ * static_cast<std::size_t>(row);
  }
  const std::uint8_t* ScanLine(int row) const {
    return pixels_.data() + stride_ * static_cast<std::size_t>(row);
  }
  std::uint8_t* Bits() { return pixels_.data(); }
  const std::uint8_t* Bits() const { return pixels_.data(); }

  const std::vector<TPaletteEntry>& Palette() const { return palette_; }
  void SetPalette(std::vector<TPaletteEntry> palette) { palette_ = std::move(palette); }

  // The colour of one pixel as 0xRRGGBB, whatever the format (palette looked up).
  std::uint32_t PixelRGB(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::size_t stride_ = 0;
  // Leaves new bytes uninitialised where a plain vector would zero them (Assign zeroes them).
  // The pixels start 16 bytes past a page boundary wherever the heap stands: libjpeg's colour
  // conversion writing into the rows was measured up to a tenth slower at other placements,
  // which shifted with nothing more than the length of a path given on the command line. Pixels
  // of 2 MiB or more start 16 bytes past a 2 MiB boundary instead, their whole 2 MiB blocks asked
  // of the kernel as huge pages (where it offers them on request): a fresh sheet's first touch
  // then costs one fault a block instead of 512, about half the time.
  static void* AllocatePixels(std::size_t bytes);
  static void FreePixels(void* pixels, std::size_t bytes) noexcept;
  template <class T>
  struct TNoZeroAllocator : TUninitialisedAllocator<T> {
    template <class U>
    struct rebind {
      using other = TNoZeroAllocator<U>;
    };
    T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
  };
  std::vector<std::uint8_t, TNoZeroAllocator<std::uint8_t>> pixels_;
  std::vector<TPaletteEntry> palette_;
};
