// The sixteen frames in other picture formats than BMP: PNG frame files, and the frames as one
// animated GIF or WebP. Each encoder returns the whole file's bytes, to be written through
// WriteFrameBytes.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"

// How an animation plays: each frame shows for FrameDelayMs (a playback interval of the
// windows, or kinoquad-export's --delay), the whole run plays Loops times (0: forever); Quality
// -1 is lossless WebP, 0 to 100 lossy (GIF ignores it). With Bounce the run goes forwards and
// back: the export road hands the encoders frames 0 ... 15, 14 ... 1 (the encoders play what
// they are given).
struct TAnimationSettings {
  int FrameDelayMs = 125;
  int Loops = 0;
  int Quality = -1;
  bool Bounce = false;
};

// The largest values TAnimationSettings takes: both formats store the loop count in 16 bits,
// GIF the delay in hundredths of a second in 16 bits; libwebp's quality runs from 0 to 100.
inline constexpr int MaxAnimationLoops = 65535;
inline constexpr int MaxFrameDelayMs = 655350;
inline constexpr int MaxQuality = 100;

// A 24-bit bitmap as a PNG file: 8-bit RGB, the same pixels.
std::vector<std::uint8_t> EncodePng(const TBitmap& frame);

// 24-bit frames of one size as an animated GIF. Frames that hold at most 256 colours together
// keep them exactly, in the global colour table; others get a palette of their own each (local
// colour tables, chosen by libimagequant, no dithering). From the second frame on only the
// rectangle that changed is stored, and a pixel whose source moved by at most 2 levels since its
// colour was chosen (none, for exact colours) keeps that colour through the transparent index.
// Delays alternate so that the run keeps its exact length (GIF counts hundredths of a second:
// 13, 12, 13, ... for 125 ms).
std::vector<std::uint8_t> EncodeGif(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings);

// The delay of frame index in hundredths of a second: the run's length up to the frame's end,
// rounded, less that up to its start.
int GifDelayCs(int index, int frameDelayMs);

// 24-bit frames of one size as an animated WebP through libwebp's animation encoder: lossless
// (every frame's pixels exact) or lossy at Quality.
std::vector<std::uint8_t> EncodeWebp(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings);

// What each encoder above takes at its peak besides the frames it is given, for `frames` frames
// of width x height played as settings say (1 for PNG): its own state, the file's bytes and
// the copies made of them. Each is measured, and says how and within how much.
std::uint64_t PngMemory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t GifMemory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t WebpMemory(int width, int height, int frames, const TAnimationSettings& settings);

// Throws std::invalid_argument when settings lie outside the ranges above.
void CheckAnimationSettings(const TAnimationSettings& settings);
// The same, and when frames are not 24-bit frames of one size, at least one.
void CheckAnimation(const std::vector<TBitmap>& frames, const TAnimationSettings& settings);
