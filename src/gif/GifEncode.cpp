#include "gif/GifEncode.h"

#include <optional>

#include "gif/Canvas.h"
#include "gif/ColorCount.h"
#include "gif/GifDelays.h"
#include "gif/GifWriter.h"
#include "gif/Nearest.h"
#include "gif/Palette.h"

namespace {

// Chosen on bench/run_formats.py's sheets (photo-like 1280 x 1024 and 640 x 480, a smooth
// gradient with a moving ball) and the demo sheet:
// - one palette for all the frames when they hold at most kOnePaletteColors colours together
//   (the demo sheet's 3,400: 24 KB at 58.9 dB, where a palette for each frame gave 37 KB at
//   61.6 dB, or 20 KB at 48.3 dB from a sample), made from all of them at full quality;
// - else a palette for each frame: one for all sixteen gave 33.5 dB instead of 38.5 on the
//   photo-like sheets, and 44.7 dB instead of 45.1 on the gradient (14,000 colours);
// - no dithering: libimagequant's own remapping lost 0.2 to 1.7 dB at levels 0.25 to 1, and
//   the file grew by up to 12 %. Undithered, the remapping is a nearest-colour search, which
//   TNearest does in RGB (as PSNR counts) 2.3 times as fast as libimagequant's, 0.05 dB better;
// - a pixel whose source moved by at most 2 levels in every channel since its colour was chosen
//   keeps it, so that still areas stay still (at 0 they changed by 3 levels a frame on the
//   photo-like sheets, and the gradient's file was 4 % larger).
constexpr int kStillLevels = 2;
constexpr int kOnePaletteColors = 8192;

}  // namespace

void EncodeGif(const std::vector<TFrameView>& frames, const TModuleSettings& settings,
               const TModuleSink& sink) {
  const int width = frames[0].Width();
  const int height = frames[0].Height();

  // Frames that hold at most 256 colours together keep them exactly, in the global colour table
  // (with an entry more for the pixels that stay, when there is room); frames of a few thousand
  // get one palette for all of them, the others a palette each.
  const TPaletteChooser palettes;
  TColorCounts counts(kOnePaletteColors);
  const bool fewColors = CountColors(frames, counts);
  const bool exactly = fewColors && counts.Entries().size() <= MaxPaletteColors;
  TColors global;
  if (exactly) {
    for (const TColorCount& entry : counts.Entries()) global.push_back(entry.Color);
    if (global.size() < MaxPaletteColors) global.push_back({0, 0, 0, 0});
  } else if (fewColors) {
    global = palettes.OnePalette(counts);
  }

  TGifWriter gif(sink, width, height, global);
  gif.PutLoops(settings.Loops);

  TCanvas canvas(width, height, exactly ? 0 : kStillLevels, global);
  std::optional<TNearest> nearest;
  if (!global.empty()) nearest.emplace(global);
  TImage image;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const TFrameView& frame = frames[i];
    image.Rect = canvas.Changed(frame);
    if (global.empty()) {
      image.Palette = palettes.FramePalette(frame, image.Rect, i == 0);
      image.Transparent = TransparentIndex(image.Palette);
      MapRect(frame, image, TNearest(image.Palette));
    } else {
      image.Palette.clear();
      image.Transparent = i == 0 ? NoTransparentIndex : TransparentIndex(global);
      MapRect(frame, image, *nearest);
    }
    canvas.Draw(frame, image);
    gif.PutImage(GifDelayCs(static_cast<int>(i), settings.FrameDelayMs), image);
  }
  gif.Close();
}

// Measured by bench/export_memory (the growth of the peak address space and resident memory) on
// frames of 144 x 108 to 4000 x 3000: photo-like, up to 8,192 colours, up to 256, and random
// pixels, 16 frames and 30. The file's bytes grow with the frames (random pixels take 1.5 bytes
// a pixel, the buffer's growth as much again and more: up to 5.9 bytes a pixel a frame); the
// canvas (8 bytes a pixel), the image's indices and libimagequant's state do not. With the
// frames and the heap's slack (ExportMemory), this is 17 to 50 % over random pixels, 1.5 to 3.2
// times over photo-like frames and fewer colours.
std::uint64_t GifMemory(int width, int height, int frames) {
  const std::uint64_t pixels = std::uint64_t{1} * width * height;
  return pixels * (7 * std::uint64_t(frames) + 8) + (std::uint64_t{1} << 20);
}
