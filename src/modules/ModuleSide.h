// What every encoder module does the same way: reads the program's frames, writes to its sink,
// and turns a failure into a status and the library's words, which nothing unwinds past.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "modules/EncoderTable.h"

// The module's one exported function (modules are built with hidden symbols).
#define KINOQ_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

// A frame as the encoders read it.
class TFrameView {
 public:
  explicit TFrameView(const TModuleFrame& frame) : frame_(frame) {}
  int Width() const { return frame_.Width; }
  int Height() const { return frame_.Height; }
  std::int64_t Stride() const { return frame_.Stride; }
  const std::uint8_t* ScanLine(int y) const { return frame_.Bits + frame_.Stride * y; }

 private:
  TModuleFrame frame_;
};

// A library's refusal, in its own words.
class ELibraryFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes to the program's sink; throws std::bad_alloc when it cannot keep the bytes.
void WriteToSink(const TModuleSink& sink, const std::uint8_t* bytes, std::size_t size);

// Runs an encode: Ok, OutOfMemory on std::bad_alloc, Failed on anything else, with its words
// kept for LastFailureText.
TModuleStatus Guarded(const std::function<void()>& encode) noexcept;

// The words of this thread's last failure (TEncoderTable::ErrorText).
const char* LastFailureText() noexcept;
