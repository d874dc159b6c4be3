// Feeds arbitrary bytes down the program's whole input path: load, width, decode at 24 and at 8
// bits, all sixteen frames of the layout the width chooses, and the frame files. Every input must
// either go through or fail with one of the program's messages (EKinoqError); anything else
// (another exception, a sanitizer report, a wrong size) ends the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Messages.h"
#include "ProcSrc.h"
#include "picture/FrameFile.h"
#include "picture/JpegImage.h"

namespace {

// Pictures above this many pixels are only loaded: decoding one takes seconds and hides the
// fuzzer's progress. Pictures above MaxDecodePixels are still decoded, as their refusal is cheap.
constexpr long long kDecodedPixels = 4'000'000;

namespace fs = std::filesystem;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "kinoq fuzz: %s\n", what);
    std::abort();
  }
}

// A folder of its own for the input file and the frame files, removed at exit. Its name is kept
// in static storage without a destructor so that the exit handler can still read it.
char workFolder[256];

void RemoveWorkFolder() {
  std::error_code ignored;
  fs::remove_all(workFolder, ignored);
}

const char* WorkFolder() {
  if (workFolder[0] == 0) {
    const char* shm = "/dev/shm";  // memory-backed where there is one: no disk traffic
    const std::string base = ::access(shm, W_OK) == 0 ? shm : fs::temp_directory_path().string();
    const std::string pattern = base + "/kinoq-fuzz-XXXXXX";
    Require(pattern.size() < sizeof workFolder, "temporary folder name too long");
    std::memcpy(workFolder, pattern.c_str(), pattern.size() + 1);
    Require(::mkdtemp(workFolder) != nullptr, "cannot make a temporary folder");
    std::atexit(RemoveWorkFolder);
  }
  return workFolder;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Cuts the sixteen frames as the preview (display format) and the export (24-bit files) do.
void ExportFrames(const TBitmap& sheet, const TSheetLayout& layout) {
  const std::size_t fileSize = 54 + static_cast<std::size_t>(layout.FrameWidth) * 3 *
                                        static_cast<std::size_t>(layout.FrameHeight);
  TBitmap preview(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf32bit);
  for (int index = 0; index < FrameCount; ++index) {
    CopyFrame(index, layout, preview, sheet);
    TBitmap frame(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
    CopyFrame(index, layout, frame, sheet);
    // The frame's top-left pixel is the sheet's, where the sheet has it.
    const int x = layout.XOffset + layout.CellWidth * (index % 4);
    const int y = layout.YOffset + layout.CellHeight * (index / 4);
    if (x < sheet.Width() && y < sheet.Height()) {
      Require(frame.PixelRGB(0, 0) == sheet.PixelRGB(x, y), "frame pixel differs from sheet");
      Require(preview.PixelRGB(0, 0) == sheet.PixelRGB(x, y), "preview pixel differs from sheet");
    }
    const std::string path = FramePath(WorkFolder(), index + 1);
    SaveFrameFile(frame, path);
    struct stat info {};
    Require(::stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == fileSize,
            "frame file of the wrong size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = std::string(WorkFolder()) + "/input.jpg";
  WriteInput(input, data, size);
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromFile(input);
  } catch (const EKinoqError&) {
    return 0;
  }
  const long long pixels = static_cast<long long>(jpeg.Width()) * jpeg.Height();
  if (pixels > kDecodedPixels && pixels <= MaxDecodePixels) return 0;

  for (const int displayBits : {24, 8}) {
    TBitmap sheet;
    try {
      jpeg.DecodeTo(sheet, displayBits);
    } catch (const EKinoqError&) {
      continue;
    }
    Require(sheet.Width() == jpeg.Width() && sheet.Height() == jpeg.Height(),
            "decoded size differs from the header's");
    const bool eightBit = displayBits <= 8 || jpeg.Grayscale();
    Require((sheet.PixelFormat() == TPixelFormat::pf8bit) == eightBit, "wrong pixel format");
    Require(sheet.Palette().size() <= 236, "palette of more than 236 colours");
    ExportFrames(sheet, LayoutForWidth(jpeg.Width()));
  }
  return 0;
}
