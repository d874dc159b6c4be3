// The sixteen frames in other picture formats than BMP: PNG frame files, and the frames as one
// animated GIF, WebP, MP4 or APNG, each through its format's module (EncoderModule.h). Each encoder
// returns the whole file's bytes, to be written through WriteFrameBytes. A library's refusal is
// msg::EncodeError naming the format, with the library's own words as the detail.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoders/EncoderModule.h"
#include "picture/Bitmap.h"

// How an animation plays: each frame shows for FrameDelayMs (a playback interval of the
// windows, or kinoquad-export's --delay), the whole run plays Loops times (0: forever; MP4, which
// has no loop count, holds Loops runs one after the other, one for 0); Quality -1 is lossless
// WebP, 0 to 100 lossy (the other formats ignore it). With Bounce the run goes forwards and back:
// the export road hands the encoders frames 0 ... 15, 14 ... 1 (the encoders play what they are
// given).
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

// 24-bit frames of one size (at least one; a frame-file format takes one) as module's file.
std::vector<std::uint8_t> EncodeThrough(const TModuleName& module, std::span<const TBitmap> frames,
                                        const TAnimationSettings& settings);

// A 24-bit bitmap as a PNG file: 8-bit RGB, the same pixels.
std::vector<std::uint8_t> EncodePng(const TBitmap& frame);

// 24-bit frames of one size as an animated GIF. Frames that hold at most 256 colours together
// keep them exactly; others are given palettes (src/gif/GifEncode.h tells how). Delays alternate
// so that the run keeps its exact length (GIF counts hundredths of a second: 13, 12, 13, ... for
// 125 ms).
std::vector<std::uint8_t> EncodeGif(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings);

// 24-bit frames of one size as an animated WebP through libwebp's animation encoder: lossless
// (every frame's pixels exact) or lossy at Quality.
std::vector<std::uint8_t> EncodeWebp(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings);

// 24-bit frames of one size as H.264 video in MP4 (4:2:0, so not exact: a fixed quality chosen
// against the GIF's, in src/modules/mp4/), each frame shown its interval.
std::vector<std::uint8_t> EncodeMp4(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings);

// 24-bit frames of one size as an animated PNG: every pixel exact.
std::vector<std::uint8_t> EncodeApng(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings);

// What each encoder above takes at its peak besides the frames it is given, for `frames` frames
// of width x height played as settings say (1 for PNG): its own state, the file's bytes and
// the copies made of them. Each is measured, and says how and within how much, in its module.
std::uint64_t ModuleMemory(const TModuleName& module, int width, int height, int frames,
                           const TAnimationSettings& settings);
std::uint64_t PngMemory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t GifMemory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t WebpMemory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t Mp4Memory(int width, int height, int frames, const TAnimationSettings& settings);
std::uint64_t ApngMemory(int width, int height, int frames, const TAnimationSettings& settings);

// Throws std::invalid_argument when settings lie outside the ranges above.
void CheckAnimationSettings(const TAnimationSettings& settings);
// The same, and when frames are not 24-bit frames of one size, at least one.
void CheckAnimation(std::span<const TBitmap> frames, const TAnimationSettings& settings);
