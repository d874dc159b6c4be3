/*
 * Turns bitmaps into a complete picture file in memory by calling an encoder module through its
 * table of functions. The per-format functions only pick a module; EncodeThrough checks the input,
 * describes the frames to the module and gathers the bytes it hands back through a callback. The
 * module's status then decides between returning those bytes and throwing. The memory estimates
 * take the same way to the module's table, but check nothing first.
 */
#include "encoders/FrameEncode.h"

#include <new>
#include <stdexcept>

#include "messages/Messages.h"

namespace {

TModuleSettings ModuleSettings(const TAnimationSettings& settings) {
  // The values go in by position, so their order has to follow TModuleSettings; Bounce crosses as
  // 1 or 0.
  return {settings.FrameDelayMs, settings.Loops, settings.Quality, settings.Bounce ? 1 : 0};
}

// The file's bytes, kept by the program: nothing the module allocates outlives its call.
int Append(void* context, const std::uint8_t* bytes, std::size_t size) noexcept {
  auto& file = *static_cast<std::vector<std::uint8_t>*>(context);
  try {
    file.insert(file.end(), bytes, bytes + size);
  } catch (...) {
    // An exception leaving this noexcept function would end the program, so a failed growth of the
    // vector is reported as 0.
    return 0;
  }
  return 1;
}

}  // namespace

std::vector<std::uint8_t> EncodeThrough(const TModuleName& module, std::span<const TBitmap> frames,
                                        const TAnimationSettings& settings) {
  // Checked before the module is opened, so bad arguments throw std::invalid_argument even where
  // the module cannot be loaded.
  CheckAnimation(frames, settings);
  const TEncoderTable& table = EncoderModule(module);
  std::vector<TModuleFrame> views;
  views.reserve(frames.size());
  for (const TBitmap& frame : frames) {
    views.push_back(
        {frame.Width(), frame.Height(), static_cast<std::int64_t>(frame.Stride()), frame.Bits()});
  }
  const TModuleSettings moduleSettings = ModuleSettings(settings);
  std::vector<std::uint8_t> file;
  // The sink points at the local vector, so it is valid only while this call runs.
  const TModuleSink sink{&file, Append};
  switch (
      table.Encode(views.data(), static_cast<std::int32_t>(views.size()), &moduleSettings, &sink)) {
    case TModuleStatus::Ok:
      return file;
    case TModuleStatus::OutOfMemory:
      throw std::bad_alloc();
    // Any status but the two above ends here; bytes already gathered are dropped with the vector.
    default:
      throw EKinoqError(msg::EncodeError, {module.Format}, 0, table.ErrorText());
  }
}

std::vector<std::uint8_t> EncodePng(const TBitmap& frame) {
  if (frame.PixelFormat() != TPixelFormat::pf24bit) {
    throw std::logic_error("EncodePng: the bitmap is not 24-bit");
  }
  // The default settings (125 ms, 0 loops, quality -1) pass CheckAnimation, which still refuses an
  // empty bitmap.
  return EncodeThrough(PngModule, std::span(&frame, 1), {});
}

std::vector<std::uint8_t> EncodeGif(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings) {
  return EncodeThrough(GifModule, frames, settings);
}

std::vector<std::uint8_t> EncodeWebp(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings) {
  return EncodeThrough(WebpModule, frames, settings);
}

std::vector<std::uint8_t> EncodeMp4(const std::vector<TBitmap>& frames,
                                    const TAnimationSettings& settings) {
  return EncodeThrough(Mp4Module, frames, settings);
}

std::vector<std::uint8_t> EncodeApng(const std::vector<TBitmap>& frames,
                                     const TAnimationSettings& settings) {
  return EncodeThrough(ApngModule, frames, settings);
}

std::uint64_t ModuleMemory(const TModuleName& module, int width, int height, int frames,
                           const TAnimationSettings& settings) {
  const TModuleSettings moduleSettings = ModuleSettings(settings);
  // This may be the call that first opens the module, so an estimate can fail with
  // msg::EncoderModule too.
  return EncoderModule(module).Memory(width, height, frames, &moduleSettings);
}

std::uint64_t PngMemory(int width, int height, int frames, const TAnimationSettings& settings) {
  return ModuleMemory(PngModule, width, height, frames, settings);
}

std::uint64_t GifMemory(int width, int height, int frames, const TAnimationSettings& settings) {
  return ModuleMemory(GifModule, width, height, frames, settings);
}

std::uint64_t WebpMemory(int width, int height, int frames, const TAnimationSettings& settings) {
  return ModuleMemory(WebpModule, width, height, frames, settings);
}

std::uint64_t Mp4Memory(int width, int height, int frames, const TAnimationSettings& settings) {
  return ModuleMemory(Mp4Module, width, height, frames, settings);
}

std::uint64_t ApngMemory(int width, int height, int frames, const TAnimationSettings& settings) {
  return ModuleMemory(ApngModule, width, height, frames, settings);
}

void CheckAnimationSettings(const TAnimationSettings& settings) {
  // Both ends of each range are allowed: a delay of 1 or 655350 ms passes, 0 throws.
  if (settings.FrameDelayMs < 1 || settings.FrameDelayMs > MaxFrameDelayMs || settings.Loops < 0 ||
      settings.Loops > MaxAnimationLoops || settings.Quality < -1 ||
      settings.Quality > MaxQuality) {
    throw std::invalid_argument("animation settings out of range");
  }
}

void CheckAnimation(std::span<const TBitmap> frames, const TAnimationSettings& settings) {
  CheckAnimationSettings(settings);
  // Without this test an empty span would pass, as the loop below would not run.
  if (frames.empty()) throw std::invalid_argument("an animation without frames");
  for (const TBitmap& frame : frames) {
    // Sizes are compared with the first frame's: 640 x 480 followed by 640 x 481 throws.
    if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Empty() ||
        frame.Width() != frames[0].Width() || frame.Height() != frames[0].Height()) {
      throw std::invalid_argument("animation frames of different sizes or formats");
    }
  }
}
