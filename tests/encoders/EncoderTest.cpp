// The frames as PNG files, animated GIF, WebP, MP4 and APNG, each read back by a decoder that is
// not ours (FFmpeg's command line for MP4 and APNG) and compared with the BMP frames of the same
// export.
#include <sys/mman.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Command.h"
#include "TestSheets.h"
#include "encoders/EncoderModule.h"
#include "export/FrameExport.h"
#include "export/FrameList.h"
#include "export/FrameNames.h"
#include "messages/Messages.h"
#include "picture/JpegImage.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// Calls found(key, value) for each line of a tool's text that starts with one of keys (after
// blanks); value is the rest of the line without the blanks, colons and '#' before it.
void ForEachLine(const std::string& text, const std::vector<std::string>& keys,
                 const std::function<void(const std::string&, const std::string&)>& found) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    for (const std::string& key : keys) {
      if (line.compare(start, key.size(), key) != 0) continue;
      const std::size_t value = line.find_first_not_of(" \t:#", start + key.size());
      found(key, value == std::string::npos ? "" : line.substr(value));
      break;
    }
  }
}

// An RGB picture as a netpbm tool or a decoder gives it.
struct TRgb {
  int Width = 0;
  int Height = 0;
  TBytes Pixels;  // red, green, blue, row by row
};

// The PPM (P6, maxval 255) pictures that follow one another in bytes.
std::vector<TRgb> ReadPpms(const TBytes& bytes) {
  std::vector<TRgb> pictures;
  std::size_t at = 0;
  const auto number = [&] {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    int value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  while (at + 2 < bytes.size() && bytes[at] == 'P' && bytes[at + 1] == '6') {
    at += 2;
    TRgb picture;
    picture.Width = number();
    picture.Height = number();
    if (number() != 255) break;
    ++at;  // the one whitespace byte before the pixels
    const std::size_t size = std::size_t{3} * picture.Width * picture.Height;
    if (at + size > bytes.size()) break;
    picture.Pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

TRgb ReadOne(const std::string& command) {
  std::vector<TRgb> pictures = ReadPpms(CommandOutput(command));
  EXPECT_EQ(pictures.size(), 1u) << command;
  return pictures.empty() ? TRgb{} : std::move(pictures[0]);
}

// Peak signal-to-noise ratio of b against a, in dB (99 for equal pictures).
double Psnr(const TRgb& a, const TRgb& b) {
  if (a.Pixels.size() != b.Pixels.size() || a.Pixels.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
    const double d = static_cast<double>(a.Pixels[i]) - static_cast<double>(b.Pixels[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.Pixels.size()) / sum);
}

// One decoded sheet, and its sixteen BMP frames as ImageMagick reads them.
struct TSheet {
  TTestFolder folder;
  TBitmap bitmap;
  const TSheetLayout* layout = nullptr;
  std::vector<TRgb> frames;

  explicit TSheet(const TSheetRecipe& recipe) {
    const std::string file = folder / "sheet.jpg";
    WriteFileBytes(file, MakeSheetJpeg(recipe));
    TJPEGImage image;
    image.LoadFromFile(file);
    image.DecodeTo(bitmap, DeepDisplayBits);
    Cut();
  }
  explicit TSheet(TBitmap sheet) : bitmap(std::move(sheet)) { Cut(); }
  // A new empty folder in the sheet's folder.
  std::string Folder(const std::string& name) const {
    fs::create_directory(folder / name);
    return folder / name;
  }

 private:
  void Cut() {
    layout = &LayoutForWidth(bitmap.Width());
    const std::string bmp = folder / "bmp";
    fs::create_directory(bmp);
    WriteExport(bitmap, *layout, bmp, TExportFormat::Bmp);
    // ImageMagick reads all sixteen in one run, and writes them one after another.
    std::string command = KINOQ_CONVERT;
    for (int n = 1; n <= FrameCount; ++n) command += " " + ShellQuoted(FramePath(bmp, n));
    frames = ReadPpms(CommandOutput(command + " ppm:-"));
    ASSERT_EQ(frames.size(), std::size_t{FrameCount});
  }
};

// A sheet in the large layout whose frame index shows paint(index, x, y) at its pixel (x, y), as
// 0xRRGGBB; the rest is black.
TBitmap SheetOfFrames(const std::function<std::uint32_t(int, int, int)>& paint) {
  const TSheetLayout& layout = LayoutForWidth(LargeSheetWidth);
  TBitmap sheet(LargeSheetWidth, 1024, TPixelFormat::pf24bit);
  for (int i = 0; i < FrameCount; ++i) {
    const TFramePoint origin = FrameOrigin(i, layout);
    for (int y = 0; y < layout.FrameHeight; ++y) {
      std::uint8_t* p = sheet.ScanLine(origin.Y + y) + 3 * origin.X;
      for (int x = 0; x < layout.FrameWidth; ++x, p += 3) {
        const std::uint32_t rgb = paint(i, x, y);
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
      }
    }
  }
  return sheet;
}

// Sky over grass, a red ball bouncing across them with a smooth edge, and a little noise that
// stays where it is: 1,816 colours.
std::uint32_t Cartoon(int index, int x, int y) {
  const double dx = x - (40 + 13.0 * index), dy = y - (150 - (index % 8) * (7 - index % 8) * 4.5);
  const double ball = std::clamp(15.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
  const std::uint32_t ground = y < 160 ? 0x9FD3F2 : 0x6DBB5A;
  const std::uint32_t noise =
      (static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u) % 343;
  std::uint32_t rgb = 0;
  for (const int shift : {16, 8, 0}) {
    const auto part = [shift](std::uint32_t c) { return static_cast<double>((c >> shift) & 0xFF); };
    const double jitter = static_cast<double>(noise >> (shift / 8 * 3) % 7) - 3;
    const double mixed = part(ground) * (1 - ball) + part(0xE8483B) * ball + jitter;
    rgb |= static_cast<std::uint32_t>(std::clamp(mixed, 0.0, 255.0)) << shift;
  }
  return rgb;
}

// A smooth sky, its four corners' colours mixed, with a red ball moving across.
std::uint32_t GradientWithBall(int index, int x, int y) {
  const int dx = x - (30 + 14 * index), dy = y - (60 + (index % 8) * (7 - index % 8) * 3);
  if (dx * dx + dy * dy <= 16 * 16) return 0xE8483B;
  const double u = x / 287.0, v = y / 215.0;
  std::uint32_t rgb = 0;
  for (const int shift : {16, 8, 0}) {
    const auto corner = [shift](std::uint32_t c) {
      return static_cast<double>((c >> shift) & 0xFF);
    };
    const double top = corner(0x1D4F91) * (1 - u) + corner(0x3B78C2) * u;
    const double bottom = corner(0xCFE3F2) * (1 - u) + corner(0xF2D9B8) * u;
    rgb |= static_cast<std::uint32_t>(std::lround(top * (1 - v) + bottom * v)) << shift;
  }
  return rgb;
}

const TSheetRecipe kLarge{.Name = "large", .Width = 1280, .Height = 1024};
const TSheetRecipe kSmall{.Name = "small", .Width = 640, .Height = 480};
const TSheetRecipe kGray{.Name = "grayscale", .Width = 640, .Height = 480, .Grayscale = true};
const TSheetRecipe kProgressive{
    .Name = "progressive", .Width = 1280, .Height = 1024, .Progressive = true};

// Sheets are made once per test program, under their names: the tests share them.
const TSheet& SheetNamed(const std::string& name,
                         const std::function<std::unique_ptr<TSheet>()>& make) {
  static std::map<std::string, std::unique_ptr<TSheet>> sheets;
  auto& sheet = sheets[name];
  if (!sheet) sheet = make();
  return *sheet;
}

const TSheet& SheetFor(const TSheetRecipe& recipe) {
  return SheetNamed(recipe.Name, [&] { return std::make_unique<TSheet>(recipe); });
}

// A sheet of SheetOfFrames(paint).
const TSheet& DrawnSheet(const std::string& name, std::uint32_t (*paint)(int, int, int)) {
  return SheetNamed(name, [&] { return std::make_unique<TSheet>(SheetOfFrames(paint)); });
}

}  // namespace

void PrintTo(const TSheetRecipe& recipe, std::ostream* os) {
  *os << recipe.Name;
}

namespace {

class PngFrames : public testing::TestWithParam<TSheetRecipe> {};

TEST_P(PngFrames, HoldTheBmpFramesPixels) {
  const TSheet& sheet = SheetFor(GetParam());
  const std::string out = sheet.Folder("png");
  WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Png);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (int n = 1; n <= FrameCount; ++n) expected.push_back(FrameFileName(n, "png"));
  EXPECT_EQ(names, expected);

  for (int n = 1; n <= FrameCount; ++n) {
    SCOPED_TRACE(n);
    const std::string path = FramePath(out, n, "png");
    const TBytes png = ReadFileBytes(path);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: RGB, no palette, no alpha
    const TRgb decoded = ReadOne(KINOQ_PNGTOPNM " -quiet " + ShellQuoted(path));
    EXPECT_EQ(decoded.Width, sheet.layout->FrameWidth);
    EXPECT_EQ(decoded.Height, sheet.layout->FrameHeight);
    EXPECT_TRUE(decoded.Pixels == sheet.frames[n - 1].Pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PngFrames, testing::Values(kLarge, kSmall, kGray, kProgressive),
                         [](const auto& info) { return info.param.Name; });

// An animated WebP as libwebp's own animation decoder shows it.
struct TWebpAnimation {
  std::vector<TRgb> Frames;
  std::vector<int> Durations;
  unsigned Loops = 0;
};

TWebpAnimation DecodeWebp(const TBytes& file) {
  TWebpAnimation animation;
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  if (!decoder) {
    ADD_FAILURE() << "libwebp cannot read the animation";
    return animation;
  }
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder.get(), &info);
  animation.Loops = info.loop_count;
  int previous = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp)) {
      ADD_FAILURE() << "frame " << animation.Frames.size() << " does not decode";
      break;
    }
    TRgb frame{static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), {}};
    for (std::size_t i = 0; i < std::size_t{4} * frame.Width * frame.Height; i += 4) {
      frame.Pixels.insert(frame.Pixels.end(), rgba + i, rgba + i + 3);
    }
    animation.Frames.push_back(std::move(frame));
    animation.Durations.push_back(timestamp - previous);  // a frame's timestamp is its end
    previous = timestamp;
  }
  return animation;
}

// The durations, loop count and frame formats that libwebp's webpinfo reads from the chunks.
struct TWebpChunks {
  std::vector<int> Durations;
  std::vector<std::string> Formats;
  int Loops = -1;
};

TWebpChunks WebpInfo(const std::string& path) {
  TWebpChunks chunks;
  ForEachLine(CommandText(KINOQ_WEBPINFO " " + ShellQuoted(path)),
              {"Duration", "Format", "Loop count"},
              [&](const std::string& key, const std::string& value) {
                if (key == "Duration") chunks.Durations.push_back(std::stoi(value));
                if (key == "Format") chunks.Formats.push_back(value.substr(0, value.find(' ')));
                if (key == "Loop count") chunks.Loops = std::stoi(value);
              });
  return chunks;
}

class WebpAnimation : public testing::TestWithParam<TSheetRecipe> {};

TEST_P(WebpAnimation, LosslessFramesAreTheBmpFrames) {
  const TSheet& sheet = SheetFor(GetParam());
  const std::string out = sheet.Folder("webp");
  WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Webp);
  EXPECT_EQ(fs::directory_iterator(out)->path().filename(), "Kinoq.webp");

  const std::string path = AnimationPath(out, "webp");
  EXPECT_EQ(WebpInfo(path).Formats, std::vector<std::string>(FrameCount, "Lossless"));

  const TWebpAnimation animation = DecodeWebp(ReadFileBytes(path));
  ASSERT_EQ(animation.Frames.size(), std::size_t{FrameCount});
  for (int i = 0; i < FrameCount; ++i) {
    EXPECT_TRUE(animation.Frames[i].Pixels == sheet.frames[i].Pixels) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, WebpAnimation, testing::Values(kLarge, kSmall),
                         [](const auto& info) { return info.param.Name; });

// An MP4's or APNG's frames as ffmpeg decodes them, every one as it comes (no frame rate made
// up); input options first (-ignore_loop 0 plays an APNG's loops), at most maxFrames.
std::vector<TRgb> DecodedByFfmpeg(const std::string& path, const std::string& input = "",
                                  int maxFrames = 100000) {
  return ReadPpms(CommandOutput(KINOQ_FFMPEG " -v error " + input + " -i " + ShellQuoted(path) +
                                " -frames:v " + std::to_string(maxFrames) +
                                " -fps_mode passthrough -f image2pipe -vcodec ppm -"));
}

// What ffprobe reads of a file's one stream: its warnings (none for a file a browser plays), its
// codec's tag and pixel format, and each packet's time and duration in milliseconds, in time order.
struct TProbe {
  std::string Warnings;
  std::string Tag, PixelFormat;
  std::vector<std::pair<long, long>> Packets;
};

TProbe Probe(const std::string& path) {
  TProbe probe;
  const std::string file = ShellQuoted(path);
  probe.Warnings = CommandText(KINOQ_FFPROBE " -v warning " + file + " 2>&1");
  probe.Tag = CommandText(KINOQ_FFPROBE
                          " -v error -show_entries stream=codec_tag_string -of "
                          "default=nw=1:nk=1 " +
                          file);
  probe.PixelFormat = CommandText(KINOQ_FFPROBE
                                  " -v error -show_entries stream=pix_fmt -of "
                                  "default=nw=1:nk=1 " +
                                  file);
  std::istringstream lines(CommandText(KINOQ_FFPROBE " -v error -show_entries "
                                                     "packet=pts_time,duration_time -of csv=p=0 " +
                                       file));
  for (std::string line; std::getline(lines, line);) {
    double time = 0, duration = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &time, &duration) != 2) duration = -1;
    probe.Packets.emplace_back(std::lround(time * 1000), std::lround(duration * 1000));
  }
  std::sort(probe.Packets.begin(), probe.Packets.end());
  return probe;
}

// An APNG's animation control chunk (acTL): its frame count and plays, big-endian after its type.
std::pair<std::size_t, int> ApngControl(const TBytes& file) {
  const std::string chunk = "acTL";
  const auto at = std::search(file.begin(), file.end(), chunk.begin(), chunk.end());
  if (file.end() - at < 12) return {0, -1};
  const auto number = [](TBytes::const_iterator p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  return {number(at + 4), static_cast<int>(number(at + 8))};
}

// APNG's every pixel equal to the BMP frame files', as ffmpeg's own decoder gives them.
class ApngAnimation : public testing::TestWithParam<TSheetRecipe> {};

TEST_P(ApngAnimation, FramesAreTheBmpFrames) {
  const TSheet& sheet = SheetFor(GetParam());
  const std::string out = sheet.Folder("apng");
  WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Apng);
  EXPECT_EQ(fs::directory_iterator(out)->path().filename(), "Kinoq.png");
  const std::string path = AnimationPath(out, "png");
  const TProbe probe = Probe(path);
  EXPECT_EQ(probe.Warnings, "");
  EXPECT_EQ(probe.PixelFormat, "rgb24\n");
  const std::vector<TRgb> shown = DecodedByFfmpeg(path);
  ASSERT_EQ(shown.size(), std::size_t{FrameCount});
  for (int i = 0; i < FrameCount; ++i) {
    EXPECT_TRUE(shown[i].Pixels == sheet.frames[i].Pixels) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, ApngAnimation, testing::Values(kLarge, kSmall),
                         [](const auto& info) { return info.param.Name; });

// H.264 wants even sizes: frames of odd ones are played whole, a copy of the last column and
// row added (libx264 refuses an odd size itself).
TEST(Mp4Animation, OddFramesArePlayedWhole) {
  std::vector<TBitmap> frames;
  for (int i = 0; i < 3; ++i) {
    TBitmap frame(45, 33, TPixelFormat::pf24bit);
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < 3 * frame.Width(); ++x) frame.ScanLine(y)[x] = std::uint8_t(40 * i + x);
    }
    frames.push_back(std::move(frame));
  }
  TTestFolder folder;
  const std::string path = folder / "odd.mp4";
  WriteFileBytes(path, EncodeMp4(frames, {}));
  const std::vector<TRgb> shown = DecodedByFfmpeg(path);
  ASSERT_EQ(shown.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(shown[i].Width, 46);
    ASSERT_EQ(shown[i].Height, 34);
    TRgb part{45, 33, {}};
    for (int y = 0; y < 33; ++y) {
      const auto row = shown[i].Pixels.begin() + 3 * 46 * y;
      part.Pixels.insert(part.Pixels.end(), row, row + 3 * 45);
    }
    TRgb given{45, 33, {}};
    for (int y = 0; y < 33; ++y) {
      for (int x = 0; x < 45; ++x) {
        const std::uint8_t* bgr = frames[i].ScanLine(y) + 3 * x;
        given.Pixels.insert(given.Pixels.end(), {bgr[2], bgr[1], bgr[0]});
      }
    }
    EXPECT_GE(Psnr(given, part), 35) << "frame " << i;
  }
}

// Lossy at quality 75 and 0, each frame within a bound a little below what was measured at the
// worst frame of this sheet: 30.2 dB at quality 75, 27.2 dB at quality 0.
// The video formats convert the frames through libswscale, whose vector code reads past the
// end of a row and of the picture: a frame whose last byte is the last of its memory, a page
// that cannot be read right after it, is encoded (it crashed the program).
TEST(FfmpegAnimation, AFrameAtTheEndOfItsMemoryIsEncoded) {
  constexpr int kWidth = 144, kHeight = 108, kFrames = 3;
  constexpr std::size_t kBytes = std::size_t{3} * kWidth * kHeight;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t readable = (kBytes + page - 1) / page * page;
  void* const memory =
      ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      memory, [&](void* at) { ::munmap(at, readable + page); });
  auto* const base = static_cast<std::uint8_t*>(memory);
  ASSERT_EQ(::mprotect(base + readable, page, PROT_NONE), 0);
  std::uint8_t* const bits = base + readable - kBytes;
  for (std::size_t i = 0; i < kBytes; ++i) bits[i] = std::uint8_t(i * 7 ^ i / 432);
  const std::vector<TModuleFrame> frames(kFrames, TModuleFrame{kWidth, kHeight, 3 * kWidth, bits});
  const TModuleSettings settings{125, 0, -1, 0};
  for (const TModuleName& module : {Mp4Module, ApngModule}) {
    SCOPED_TRACE(module.Format);
    TBytes file;
    const TModuleSink sink{&file,
                           [](void* context, const std::uint8_t* bytes, std::size_t size) noexcept {
                             auto& into = *static_cast<TBytes*>(context);
                             into.insert(into.end(), bytes, bytes + size);
                             return 1;
                           }};
    EXPECT_EQ(EncoderModule(module).Encode(frames.data(), kFrames, &settings, &sink),
              TModuleStatus::Ok);
    EXPECT_GT(file.size(), 100u);
  }
}

TEST(WebpAnimation, LossyFramesKeepTheirQuality) {
  const TSheet& sheet = SheetFor(kSmall);
  for (const auto& [quality, bound] : {std::pair{75, 29.0}, {0, 25.0}}) {
    SCOPED_TRACE(quality);
    const std::string out = sheet.Folder("webp-q" + std::to_string(quality));
    WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Webp, {.Quality = quality});
    EXPECT_EQ(WebpInfo(AnimationPath(out, "webp")).Formats[0], "Lossy");
    const TWebpAnimation animation = DecodeWebp(ReadFileBytes(AnimationPath(out, "webp")));
    ASSERT_EQ(animation.Frames.size(), std::size_t{FrameCount});
    for (int i = 0; i < FrameCount; ++i) {
      EXPECT_GE(Psnr(sheet.frames[i], animation.Frames[i]), bound) << "frame " << i;
    }
  }
}

// What gifbuild -d (giflib) reads from a GIF: whether it has a global colour table, each frame's
// delay, how many images and how many of them bring their own colour table, and the loop count.
struct TGifStructure {
  bool ScreenMap = false;  // a global colour table
  std::vector<int> Delays;
  int Images = 0;
  int LocalMaps = 0;
  int Loops = -1;  // -1: no NETSCAPE2.0 block
};

TGifStructure GifBuild(const std::string& path) {
  TGifStructure gif;
  ForEachLine(CommandText(KINOQ_GIFBUILD " -d " + ShellQuoted(path)),
              {"screen map", "delay", "image #", "image map", "netscape loop"},
              [&](const std::string& key, const std::string& value) {
                if (key == "screen map") gif.ScreenMap = true;
                if (key == "delay") gif.Delays.push_back(std::stoi(value));
                if (key == "image #") ++gif.Images;
                if (key == "image map") ++gif.LocalMaps;
                if (key == "netscape loop") gif.Loops = std::stoi(value);
              });
  return gif;
}

// The GIF's frames as a viewer shows them: ImageMagick puts each frame over what the frames
// before left.
std::vector<TRgb> ShownGif(const std::string& path) {
  return ReadPpms(CommandOutput(KINOQ_CONVERT " " + ShellQuoted(path) + " -coalesce ppm:-"));
}

// Moving stripes in colours colours (at most 4096).
std::uint32_t Stripe(int shift, int colours, int index, int x, int y) {
  const int k = (x + 2 * y + shift * index) % colours;
  return static_cast<std::uint32_t>(k * 37 % 256) << 16 | static_cast<std::uint32_t>(k % 256) << 8 |
         static_cast<std::uint32_t>(255 - 16 * (k / 256));
}

// A sheet and what its GIF must be: when its frames hold at most 256 colours together, lossless
// in the global colour table; else in one palette for all the frames (a few thousand colours)
// or a palette for each frame, within bounds that lie a little beyond what was measured (in the
// comments), so that a worse palette or mapping crosses them.
enum class TPalettes { Exact, One, EachFrame };
struct TGifSheet {
  std::string Name;
  std::function<const TSheet&()> Sheet;
  TPalettes Palettes = TPalettes::Exact;
  double Psnr = 0, WorstPsnr = 0;  // at least, in dB: of all frames together, of the worst one
  std::size_t Bytes = 0;           // at most
};

void PrintTo(const TGifSheet& sheet, std::ostream* os) {
  *os << sheet.Name;
}

const TSheet& Stripes(int shift, int colours) {
  return SheetNamed("stripes" + std::to_string(colours), [=] {
    return std::make_unique<TSheet>(
        SheetOfFrames([=](int i, int x, int y) { return Stripe(shift, colours, i, x, y); }));
  });
}

class GifSheets : public testing::TestWithParam<TGifSheet> {};

TEST_P(GifSheets, ColoursAndQuality) {
  const TGifSheet& c = GetParam();
  const TSheet* sheet = &c.Sheet();
  const std::string out = sheet->Folder("gif");
  WriteExport(sheet->bitmap, *sheet->layout, out, TExportFormat::Gif);
  const std::string path = AnimationPath(out, "gif");

  const TGifStructure gif = GifBuild(path);
  EXPECT_EQ(gif.Images, FrameCount);
  EXPECT_EQ(gif.Loops, 0);
  EXPECT_EQ(gif.ScreenMap, c.Palettes != TPalettes::EachFrame);
  EXPECT_EQ(gif.LocalMaps, c.Palettes == TPalettes::EachFrame ? FrameCount : 0);
  const std::vector<TRgb> shown = ShownGif(path);
  ASSERT_EQ(shown.size(), std::size_t{FrameCount});
  if (c.Palettes == TPalettes::Exact) {
    for (int i = 0; i < FrameCount; ++i) {
      EXPECT_TRUE(shown[i].Pixels == sheet->frames[i].Pixels) << "frame " << i;
    }
    return;
  }
  double worst = 99, squares = 0;
  for (int i = 0; i < FrameCount; ++i) {
    const double psnr = Psnr(sheet->frames[i], shown[i]);
    worst = std::min(worst, psnr);
    squares += std::pow(10, -psnr / 10);
  }
  const double all = -10 * std::log10(squares / FrameCount);
  const std::size_t bytes = ReadFileBytes(path).size();
  EXPECT_GE(all, c.Psnr);
  EXPECT_GE(worst, c.WorstPsnr);
  EXPECT_LE(bytes, c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, GifSheets,
    testing::Values(
        // A grayscale JPEG; stripes in 256 colours (no index left for transparency) and in 255.
        TGifSheet{"grayscale", []() -> const TSheet& { return SheetFor(kGray); }},
        TGifSheet{"stripes256", []() -> const TSheet& { return Stripes(3, 256); }},
        TGifSheet{"stripes255", []() -> const TSheet& { return Stripes(5, 255); }},
        // Measured: 59.96 / 56.95 dB and 83,836 bytes (a palette for each frame: 47.0 / 44.8 dB).
        TGifSheet{"cartoon", []() -> const TSheet& { return DrawnSheet("cartoon", Cartoon); },
                  TPalettes::One, 59.5, 56.5, 86'000},
        // Measured: 40.07 / 39.79 dB and 788,604 bytes (one palette for all the frames: 33.1 /
        // 31.3 dB).
        TGifSheet{"photo_like", []() -> const TSheet& { return SheetFor(kLarge); },
                  TPalettes::EachFrame, 39.9, 39.6, 800'000},
        // Measured: 44.64 / 44.50 dB and 13,326 bytes.
        TGifSheet{"gradient",
                  []() -> const TSheet& { return DrawnSheet("gradient", GradientWithBall); },
                  TPalettes::EachFrame, 44.4, 44.3, 14'000}),
    [](const auto& info) { return info.param.Name; });

// Pixels whose source stays the same from one frame to the next stay the same on the screen:
// the gradient's sky does not flicker around the moving ball.
TEST(GifAnimation, StillAreasStayStill) {
  const TSheet& sheet = DrawnSheet("gradient", GradientWithBall);
  const std::string out = sheet.Folder("still");
  WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Gif);
  const std::vector<TRgb> shown = ShownGif(AnimationPath(out, "gif"));
  ASSERT_EQ(shown.size(), std::size_t{FrameCount});
  for (int i = 1; i < FrameCount; ++i) {
    const TBytes &before = sheet.frames[i - 1].Pixels, &now = sheet.frames[i].Pixels;
    int still = 0, changed = 0;
    for (std::size_t p = 0; p < now.size(); p += 3) {
      if (!std::equal(&now[p], &now[p] + 3, &before[p])) continue;
      ++still;
      if (!std::equal(&shown[i].Pixels[p], &shown[i].Pixels[p] + 3, &shown[i - 1].Pixels[p]))
        ++changed;
    }
    EXPECT_GT(still, 50'000) << "frame " << i;
    EXPECT_EQ(changed, 0) << "frame " << i;
  }
}

// Unchanged pixels: a sheet whose sixteen frames are alike gives one full frame, then frames of
// one transparent pixel that only carry their delays.
TEST(GifAnimation, StillSheetStoresOneFrame) {
  const TSheetLayout& layout = LayoutForWidth(640);
  TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const TFramePoint origin = FrameOrigin(0, layout);
      const int fx = (x - origin.X) % layout.CellWidth, fy = (y - origin.Y) % layout.CellHeight;
      std::uint8_t* p = sheet.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(fx * 2);
      p[1] = static_cast<std::uint8_t>(fy * 2);
      p[2] = static_cast<std::uint8_t>((fx ^ fy) & 0xF0);
    }
  }
  TTestFolder folder;
  WriteExport(sheet, layout, folder.Path(), TExportFormat::Gif);
  const std::string path = AnimationPath(folder.Path(), "gif");
  EXPECT_LT(ReadFileBytes(path).size(), 20'000u);
  const std::string text =
      CommandText(KINOQ_CONVERT " " + ShellQuoted(path) + " -format '%w %h,' info:");
  std::string expected = "144 108,";
  for (int i = 1; i < FrameCount; ++i) expected += "1 1,";
  EXPECT_EQ(text, expected);
}

// Forwards and back, as the users know it: frames 1 to 16, then 15 to 2 (indexes 0 to 15, 14 to
// 1), and the loop starts again at 1. Read back by ImageMagick (GIF) and libwebp's decoder.
const std::vector<int> kBounceOrder = {0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14,
                                       15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1};

TEST(AnimationRoad, BounceShowsThirtyFramesForwardsThenBack) {
  // All exact: a grayscale sheet's frames fit the GIF's global colour table.
  const TSheet& sheet = SheetFor(kGray);
  for (const TExportFormat format :
       {TExportFormat::Gif, TExportFormat::Webp, TExportFormat::Apng}) {
    const std::string extension(FormatExtension(format));
    SCOPED_TRACE(extension);
    const std::string out = sheet.Folder("bounce-" + extension);
    WriteExport(sheet.bitmap, *sheet.layout, out, format, {.FrameDelayMs = 70, .Bounce = true});
    const std::string path = AnimationPath(out, extension);
    const std::vector<TRgb> shown = format == TExportFormat::Gif ? ShownGif(path)
                                    : format == TExportFormat::Webp
                                        ? DecodeWebp(ReadFileBytes(path)).Frames
                                        : DecodedByFfmpeg(path);
    ASSERT_EQ(shown.size(), kBounceOrder.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(shown[i].Pixels == sheet.frames[kBounceOrder[i]].Pixels)
          << "shown " << i << ", frame " << kBounceOrder[i];
    }
  }
}

// --frames as the files show it: an animation plays the list in its order (a frame listed twice
// twice; forwards and back, the list then back to its second), frame files are the listed
// frames once each under their own numbers. Exact formats: lossless WebP, PNG; read back by
// libwebp's decoder and netpbm.
TEST(AnimationRoad, ChosenFramesPlayInTheirOrderAndAreWrittenOnce) {
  struct TCase {
    std::string list;
    bool bounce;
    std::vector<int> played;  // frame numbers, from 1
    std::vector<int> files;   // frame numbers, in order
  };
  const TCase cases[] = {
      {"1-16", false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
      {"16-1", false, {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {}},
      {"1,3,5-9", false, {1, 3, 5, 6, 7, 8, 9}, {1, 3, 5, 6, 7, 8, 9}},
      {"3,3,1", false, {3, 3, 1}, {1, 3}},
      {"12-14,2", false, {12, 13, 14, 2}, {2, 12, 13, 14}},
      {"1-4", true, {1, 2, 3, 4, 3, 2}, {1, 2, 3, 4}},
      {"16-14", true, {16, 15, 14, 15}, {14, 15, 16}},
      {"5,9", true, {5, 9}, {5, 9}},
      {"7", true, {7}, {7}},
  };
  const TSheet& sheet = SheetFor(kGray);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.list + (c.bounce ? " bounce" : ""));
    const TFrameList list = ParseFrameList(c.list);
    ASSERT_FALSE(list.Frames.empty()) << list.BadPart;
    const TExportChoice choice{.Frames = list.Frames};
    TTestFolder out;
    WriteExport(sheet.bitmap, *sheet.layout, out.Path(), TExportFormat::Webp, {.Bounce = c.bounce},
                {}, choice);
    // libwebp shows a frame listed twice in a row once, for both intervals; one frame alone is a
    // still picture, of no interval.
    const TWebpAnimation animation = DecodeWebp(ReadFileBytes(AnimationPath(out.Path(), "webp")));
    std::vector<const TRgb*> shown;
    for (std::size_t i = 0; i < animation.Frames.size(); ++i) {
      const int intervals = std::max(1, animation.Durations[i] / TAnimationSettings{}.FrameDelayMs);
      shown.insert(shown.end(), static_cast<std::size_t>(intervals), &animation.Frames[i]);
    }
    ASSERT_EQ(shown.size(), c.played.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(shown[i]->Pixels == sheet.frames[c.played[i] - 1].Pixels) << "shown " << i;
    }
    if (c.files.empty()) continue;
    TTestFolder frames;
    WriteExport(sheet.bitmap, *sheet.layout, frames.Path(), TExportFormat::Png, {}, {}, choice);
    std::vector<std::string> names, expected;
    for (const auto& entry : fs::directory_iterator(frames.Path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    for (const int n : c.files) expected.push_back(FrameFileName(n, "png"));
    EXPECT_EQ(names, expected);
    for (const int n : c.files) {
      const TRgb decoded =
          ReadOne(KINOQ_PNGTOPNM " -quiet " + ShellQuoted(FramePath(frames.Path(), n, "png")));
      EXPECT_TRUE(decoded.Pixels == sheet.frames[n - 1].Pixels) << n;
    }
  }
}

// --scale against ImageMagick's -sample at the same percentage, from the BMP frames: PNG frame
// files (read by netpbm) and a lossless WebP (libwebp's decoder), at 2 and the largest, 8.
TEST(AnimationRoad, ScaledFramesAreImageMagicksSample) {
  const TSheet& sheet = SheetFor(kSmall);
  const std::string bmp = sheet.folder / "bmp";
  for (const int scale : {2, MaxFrameScale}) {
    SCOPED_TRACE(scale);
    const TExportChoice choice{.Frames = {0, 9, 15}, .Scale = scale};
    std::string command = KINOQ_CONVERT;
    for (const int index : choice.Frames) command += " " + ShellQuoted(FramePath(bmp, index + 1));
    const std::vector<TRgb> sampled =
        ReadPpms(CommandOutput(command + " -sample " + std::to_string(scale * 100) + "% ppm:-"));
    ASSERT_EQ(sampled.size(), choice.Frames.size());
    EXPECT_EQ(sampled[0].Width, sheet.layout->FrameWidth * scale);
    EXPECT_EQ(sampled[0].Height, sheet.layout->FrameHeight * scale);
    TTestFolder out;
    WriteExport(sheet.bitmap, *sheet.layout, out.Path(), TExportFormat::Png, {}, {}, choice);
    for (std::size_t i = 0; i < choice.Frames.size(); ++i) {
      const std::string png = FramePath(out.Path(), choice.Frames[i] + 1, "png");
      const TRgb decoded = ReadOne(KINOQ_PNGTOPNM " -quiet " + ShellQuoted(png));
      EXPECT_EQ(decoded.Width, sampled[i].Width);
      EXPECT_TRUE(decoded.Pixels == sampled[i].Pixels) << "frame " << choice.Frames[i] + 1;
    }
    WriteExport(sheet.bitmap, *sheet.layout, out.Path(), TExportFormat::Webp, {}, {}, choice);
    const std::vector<TRgb> shown =
        DecodeWebp(ReadFileBytes(AnimationPath(out.Path(), "webp"))).Frames;
    ASSERT_EQ(shown.size(), sampled.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(shown[i].Pixels == sampled[i].Pixels) << "shown " << i;
    }
  }
  // BMP keeps the size the windows write.
  EXPECT_THROW(WriteExport(sheet.bitmap, *sheet.layout, sheet.folder / "bmp", TExportFormat::Bmp,
                           {}, {}, {.Scale = 2}),
               std::invalid_argument);
}

// Each frame's time and the loop count as the files store them: WebP keeps each frame's
// milliseconds (read by webpinfo and by libwebp's decoder); GIF counts hundredths (read by
// giflib's gifbuild), so its frames take the nearest ones in turn and the run keeps its length to
// the hundredth, and its NETSCAPE2.0 count is the repeats after the first run (one run has no
// block: -1). Any interval from 10 ms to 10 s, forwards and back too; on a small sheet of flat
// frames, each of its own grey, which encode at once and all differ (libwebp merges a frame into
// the one before when they are alike), as the timing does not depend on the pixels. MP4 and APNG
// as ffmpeg reads them: each packet's time and duration; the MP4 holds its runs one after
// the other (StoredLoops of them); the APNG's loop count is its animation control chunk's (ffmpeg
// plays an APNG's loops forever whatever it says).
struct TTimingCase {
  TExportFormat Format;
  TAnimationSettings Settings;
  int StoredLoops;
};

void PrintTo(const TTimingCase& c, std::ostream* os) {
  *os << FormatExtension(c.Format) << " " << c.Settings.FrameDelayMs << " ms, loops "
      << c.Settings.Loops << (c.Settings.Bounce ? ", bounce" : "");
}

class AnimationTiming : public testing::TestWithParam<TTimingCase> {};

TEST_P(AnimationTiming, FilesHoldEachFramesTimeAndTheLoopCount) {
  const TTimingCase& c = GetParam();
  TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  for (int i = 0; i < FrameCount; ++i) {
    const TFramePoint origin = FrameOrigin(i, SmallLayout);
    for (int y = 0; y < SmallLayout.FrameHeight; ++y) {
      std::fill_n(sheet.ScanLine(origin.Y + y) + 3 * origin.X, 3 * SmallLayout.FrameWidth, 16 * i);
    }
  }
  const int interval = c.Settings.FrameDelayMs;
  const std::string extension(FormatExtension(c.Format));
  TTestFolder out;
  WriteExport(sheet, SmallLayout, out.Path(), c.Format, c.Settings);
  const std::string path = AnimationPath(out.Path(), extension);
  const std::size_t frames = c.Settings.Bounce ? 30 : 16;
  if (c.Format == TExportFormat::Mp4 || c.Format == TExportFormat::Apng) {
    const bool mp4 = c.Format == TExportFormat::Mp4;
    const TProbe probe = Probe(path);
    EXPECT_EQ(probe.Warnings, "");
    if (mp4) {
      EXPECT_EQ(probe.Tag + probe.PixelFormat, "avc1\nyuv420p\n");
    }
    const std::size_t stored = frames * static_cast<std::size_t>(mp4 ? c.StoredLoops : 1);
    std::vector<std::pair<long, long>> expected;
    for (std::size_t i = 0; i < stored; ++i) expected.emplace_back(long(i) * interval, interval);
    EXPECT_EQ(probe.Packets, expected);
    EXPECT_EQ(DecodedByFfmpeg(path).size(), stored);
    if (!mp4) {
      EXPECT_EQ(ApngControl(ReadFileBytes(path)), std::make_pair(stored, c.StoredLoops));
    }
    return;
  }
  if (c.Format == TExportFormat::Webp) {
    const TWebpChunks chunks = WebpInfo(path);
    EXPECT_EQ(chunks.Durations, std::vector<int>(frames, interval));
    EXPECT_EQ(chunks.Loops, c.StoredLoops);
    EXPECT_EQ(DecodeWebp(ReadFileBytes(path)).Durations, std::vector<int>(frames, interval));
    return;
  }
  const TGifStructure gif = GifBuild(path);
  EXPECT_EQ(gif.Loops, c.StoredLoops);
  ASSERT_EQ(gif.Delays.size(), frames);
  int sum = 0;
  for (const int delay : gif.Delays) {
    EXPECT_LT(std::abs(delay * 10 - interval), 10) << delay;
    sum += delay;
  }
  EXPECT_EQ(sum, (static_cast<int>(frames) * interval + 5) / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationTiming,
    testing::Values(
        TTimingCase{TExportFormat::Gif, {}, 0},
        TTimingCase{TExportFormat::Gif, {.FrameDelayMs = 10, .Bounce = true}, 0},
        TTimingCase{TExportFormat::Gif, {.FrameDelayMs = 15, .Loops = 2}, 1},
        TTimingCase{TExportFormat::Gif, {.FrameDelayMs = 33, .Loops = 1, .Bounce = true}, -1},
        TTimingCase{TExportFormat::Gif, {.FrameDelayMs = 777, .Loops = 65535}, 65534},
        TTimingCase{TExportFormat::Gif, {.FrameDelayMs = 10000, .Bounce = true}, 0},
        TTimingCase{TExportFormat::Webp, {}, 0},
        TTimingCase{TExportFormat::Webp, {.FrameDelayMs = 10, .Loops = 1, .Bounce = true}, 1},
        TTimingCase{TExportFormat::Webp, {.FrameDelayMs = 33, .Loops = 7}, 7},
        TTimingCase{TExportFormat::Webp, {.FrameDelayMs = 777, .Bounce = true}, 0},
        TTimingCase{TExportFormat::Webp, {.FrameDelayMs = 10000, .Loops = 65535}, 65535},
        TTimingCase{TExportFormat::Mp4, {}, 1},
        TTimingCase{TExportFormat::Mp4, {.FrameDelayMs = 10, .Loops = 1, .Bounce = true}, 1},
        TTimingCase{TExportFormat::Mp4, {.FrameDelayMs = 33, .Loops = 3}, 3},
        TTimingCase{TExportFormat::Mp4, {.FrameDelayMs = 777, .Bounce = true}, 1},
        TTimingCase{TExportFormat::Mp4, {.FrameDelayMs = 10000, .Loops = 2}, 2},
        TTimingCase{TExportFormat::Apng, {}, 0},
        TTimingCase{TExportFormat::Apng, {.FrameDelayMs = 10, .Loops = 1, .Bounce = true}, 1},
        TTimingCase{TExportFormat::Apng, {.FrameDelayMs = 33, .Loops = 2}, 2},
        TTimingCase{TExportFormat::Apng, {.FrameDelayMs = 777, .Bounce = true}, 0},
        TTimingCase{TExportFormat::Apng, {.FrameDelayMs = 10000, .Loops = 65535}, 65535}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The preview menu's WebP for sharing: on photo-like sheets no frame falls below 38 dB, and the
// file is under a quarter of the exact one's size. Measured: 640 x 480, 53,980 bytes (lossless
// 280,082), worst frame 38.15 dB; 1280 x 1024, 197,224 bytes (1,092,760), 38.68 dB.
TEST(SlowAnimationRoad, SharingWebpKeepsEveryFrameAbove38Decibels) {
  const int quality = FormatInfo(TExportFormat::Webp).SharingQuality;
  ASSERT_GE(quality, 0);
  ASSERT_LE(quality, 100);
  for (const TSheetRecipe& recipe : {kSmall, kLarge}) {
    SCOPED_TRACE(recipe.Name);
    const TSheet& sheet = SheetFor(recipe);
    const std::string out = sheet.Folder("share");
    const std::string exact = sheet.Folder("exact");
    WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Webp, {.Quality = quality});
    WriteExport(sheet.bitmap, *sheet.layout, exact, TExportFormat::Webp);
    const TBytes file = ReadFileBytes(AnimationPath(out, "webp"));
    const TWebpAnimation animation = DecodeWebp(file);
    ASSERT_EQ(animation.Frames.size(), std::size_t{FrameCount});
    double worst = 99;
    for (int i = 0; i < FrameCount; ++i) {
      worst = std::min(worst, Psnr(sheet.frames[i], animation.Frames[i]));
    }
    EXPECT_GE(worst, 38.0);
    EXPECT_LT(file.size() * 4, ReadFileBytes(AnimationPath(exact, "webp")).size());
  }
}

// The MP4's quality, chosen by measurement: on the photo-like sheets no frame falls more than
// 1 dB below the same frame of our GIF, and the file is smaller than the GIF. Measured: 640 x 480,
// 108,206 bytes (GIF 222,483), worst frame 0.97 dB below the GIF's; 1280 x 1024, 407,498 bytes
// (788,604), every frame above the GIF's.
TEST(SlowAnimationRoad, Mp4KeepsEveryFrameWithinADecibelOfTheGif) {
  for (const TSheetRecipe& recipe : {kSmall, kLarge}) {
    SCOPED_TRACE(recipe.Name);
    const TSheet& sheet = SheetFor(recipe);
    const std::string out = sheet.Folder("mp4");
    const std::string gif = sheet.Folder("gif-mp4");
    WriteExport(sheet.bitmap, *sheet.layout, out, TExportFormat::Mp4);
    WriteExport(sheet.bitmap, *sheet.layout, gif, TExportFormat::Gif);
    const std::vector<TRgb> video = DecodedByFfmpeg(AnimationPath(out, "mp4"));
    const std::vector<TRgb> shown = ShownGif(AnimationPath(gif, "gif"));
    ASSERT_EQ(video.size(), std::size_t{FrameCount});
    ASSERT_EQ(shown.size(), std::size_t{FrameCount});
    double worst = 99;
    for (int i = 0; i < FrameCount; ++i) {
      const double mp4 = Psnr(sheet.frames[i], video[i]), ours = Psnr(sheet.frames[i], shown[i]);
      EXPECT_GE(mp4, ours - 1) << "frame " << i;
      worst = std::min(worst, mp4 - ours);
    }
    const std::size_t bytes = ReadFileBytes(AnimationPath(out, "mp4")).size();
    const std::size_t gifBytes = ReadFileBytes(AnimationPath(gif, "gif")).size();
    EXPECT_LT(bytes, gifBytes);
    std::printf("%s: MP4 %zu bytes, GIF %zu, worst frame %+.2f dB against the GIF's\n",
                recipe.Name.c_str(), bytes, gifBytes, worst);
  }
}

TEST(AnimationSettings, OutOfRangeIsRefusedBeforeAnyFrameIsCut) {
  const TBitmap sheet(640, 480, TPixelFormat::pf24bit);
  TTestFolder folder;
  for (const TAnimationSettings bad :
       {TAnimationSettings{.FrameDelayMs = 0}, TAnimationSettings{.Loops = -1},
        TAnimationSettings{.Loops = 65536}, TAnimationSettings{.Quality = 101}}) {
    int cut = 0;
    EXPECT_THROW(WriteExport(sheet, LayoutForWidth(640), folder.Path(), TExportFormat::Webp, bad,
                             [&](int) { ++cut; }),
                 std::invalid_argument);
    EXPECT_EQ(cut, 0);
  }
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

}  // namespace
