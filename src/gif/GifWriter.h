// The GIF's blocks through giflib, written to the program's sink as giflib makes them.
#pragma once

#include <gif_lib.h>

#include "gif/GifImage.h"

static_assert(NO_TRANSPARENT_COLOR == NoTransparentIndex);

class TGifWriter {
 public:
  // A GIF89a (delays, transparency, loops) of width x height, with global as its global colour
  // table (none when empty).
  TGifWriter(const TModuleSink& sink, int width, int height, const TColors& global);
  TGifWriter(const TGifWriter&) = delete;
  TGifWriter& operator=(const TGifWriter&) = delete;
  ~TGifWriter();

  // Loops times in all: browsers play a GIF once more than its NETSCAPE2.0 count says, so the
  // block holds Loops - 1 and is left out for a single run; 0 is forever in both.
  void PutLoops(int loops);
  // One image: its control block (delay, transparency; each image stays under the next), its
  // descriptor and local colour table, and its indices.
  void PutImage(int delayCs, const TImage& image);
  // Ends the file.
  void Close();

 private:
  static int Write(GifFileType* gif, const GifByteType* data, int length) noexcept;
  void Check(int result);
  [[noreturn]] void Fail(int error) const;

  const TModuleSink& sink_;
  bool outOfMemory_ = false;
  GifFileType* gif_ = nullptr;
};
