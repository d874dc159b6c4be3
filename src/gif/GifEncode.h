// Animated GIF of 24-bit frames, made of the parts in this folder.
#pragma once

#include <cstdint>
#include <vector>

#include "modules/ModuleSide.h"

// Frames of one size (at least one) as an animated GIF, written to sink. Frames that hold at
// most 256 colours together keep them exactly, in the global colour table; frames of a few
// thousand share one palette; others get a palette of their own each (local colour tables,
// chosen by libimagequant, no dithering). From the second frame on only the rectangle that
// changed is stored, and a pixel whose source moved by at most 2 levels since its colour was
// chosen (none, for exact colours) keeps that colour through the transparent index. Delays
// follow GifDelayCs.
void EncodeGif(const std::vector<TFrameView>& frames, const TModuleSettings& settings,
               const TModuleSink& sink);

// What EncodeGif takes at its peak besides the frames (TEncoderTable::Memory).
std::uint64_t GifMemory(int width, int height, int frames);
