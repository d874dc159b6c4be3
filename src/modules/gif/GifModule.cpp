// Animated GIF through giflib and libimagequant (src/gif/).
#include <vector>

#include "gif/GifEncode.h"
#include "modules/ModuleSide.h"

namespace {

TModuleStatus Encode(const TModuleFrame* frames, std::int32_t count,
                     const TModuleSettings* settings, const TModuleSink* sink) noexcept {
  return Guarded([&] {
    // Copies only the frame descriptions; the pixels stay where Bits points and must remain valid
    // throughout the call.
    const std::vector<TFrameView> views(frames, frames + count);
    EncodeGif(views, *settings, *sink);
  });
}

std::uint64_t Memory(std::int32_t width, std::int32_t height, std::int32_t frames,
                     const TModuleSettings*) noexcept {
  // The estimate is the same for all settings.
  return GifMemory(width, height, frames);
}

constexpr TEncoderTable kTable{EncoderTableVersion, Encode, Memory, LastFailureText};

}  // namespace

KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
  // The table has static storage, so the pointer holds while the module stays loaded.
  return &kTable;
}
