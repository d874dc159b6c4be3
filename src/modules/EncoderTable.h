// What an encoder module and the program share: the one function a module exports, and the
// versioned table of the format's functions it hands back. Only plain data crosses between them:
// no exception, no allocation of one freed by the other (a module may run on another copy of the
// C++ runtime than the program's: kinoquad-export links its own in).
#pragma once

#include <cstddef>
#include <cstdint>

// Raised whenever the table or what its functions take changes; the program reads nothing but
// Version from a table of another version.
inline constexpr std::uint32_t EncoderTableVersion = 1;

// The name of the function each module exports, `const TEncoderTable* KinoqEncoderTable()`.
inline constexpr const char* EncoderTableEntry = "KinoqEncoderTable";

// A 24-bit frame: Height rows of Width pixels, blue, green, red, Stride bytes apart.
struct TModuleFrame {
  std::int32_t Width;
  std::int32_t Height;
  std::int64_t Stride;
  const std::uint8_t* Bits;
};

// TAnimationSettings, within its ranges (the program checks them); Bounce 0 or 1.
struct TModuleSettings {
  std::int32_t FrameDelayMs;
  std::int32_t Loops;
  std::int32_t Quality;
  std::int32_t Bounce;
};

// Where the file's bytes go, in order: Write returns 0 when they cannot be kept (no memory).
struct TModuleSink {
  void* Context;
  int (*Write)(void* context, const std::uint8_t* bytes, std::size_t size) noexcept;
};

enum class TModuleStatus : std::int32_t { Ok, OutOfMemory, Failed };

struct TEncoderTable {
  std::uint32_t Version;  // EncoderTableVersion
  // count frames of one size (at least one; a frame-file format takes one) as the format's file.
  TModuleStatus (*Encode)(const TModuleFrame* frames, std::int32_t count,
                          const TModuleSettings* settings, const TModuleSink* sink) noexcept;
  // What Encode takes at its peak besides the frames, for frames frames of width x height
  // played as settings say: its own state, the file's bytes and the copies made of them.
  std::uint64_t (*Memory)(std::int32_t width, std::int32_t height, std::int32_t frames,
                          const TModuleSettings* settings) noexcept;
  // The library's own words for the last Encode that Failed on this thread.
  const char* (*ErrorText)() noexcept;
};

using TEncoderTableEntry = const TEncoderTable* (*)();
