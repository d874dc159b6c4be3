// Feeds arbitrary bytes down the program's whole input path: load (from a file and from a pipe),
// width, decode at 24 and at 8 bits, the export of all sixteen frames of the layout the width
// chooses, and the part decode that kinoquad-export runs, over the frames of both layouts. Every
// input must either go through or fail with one of the program's messages (EKinoqError); anything
// else (another exception, a sanitizer report, a part that differs from the full decode, a frame
// file that differs from its frame) ends the run. The same bytes, taken as a name found in the
// output folder, are a leftover temporary file to the sweep only when they are exactly a name the
// program builds; taken as --frames's list, they are read as the list's rules say.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include "ProcSrc.h"
#include "export/FrameExport.h"
#include "export/FrameList.h"
#include "export/FrameNames.h"
#include "files/TemporaryNames.h"
#include "messages/Messages.h"
#include "picture/FrameDecode.h"
#include "picture/FrameFile.h"
#include "picture/JpegDecompressor.h"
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

constexpr const char* kWorkPrefix = "kinoq-fuzz-";

// Removes the work folders of fuzz processes that no longer run (killed before their watcher
// could act, e.g. the whole process group at once).
void RemoveStaleWorkFolders(const fs::path& base) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kWorkPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kWorkPrefix), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// Lets a child process remove folder once this process has ended, however it ends (normal exit,
// crash report, libFuzzer's time-out or memory limit, a signal): the child waits for the end of
// a pipe whose only writer is this process. It uses nothing but system calls, as the fuzzer may
// run other threads when it forks.
void RemoveWhenDone(const std::string& folder) {
  int fds[2];
  Require(::pipe2(fds, O_CLOEXEC) == 0, "cannot make a pipe");
  const char* path = folder.c_str();
  const pid_t pid = ::fork();
  Require(pid >= 0, "cannot fork the folder's watcher");
  if (pid == 0) {
    ::setsid();  // outside the fuzzer's process group: an interrupt does not end it first
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != fds[0]) ::close(fd);
    }
    char byte;
    while (::read(fds[0], &byte, 1) != 0 && errno == EINTR) {
    }
    ::execl("/bin/rm", "rm", "-rf", "--", path, static_cast<char*>(nullptr));
    ::_exit(1);
  }
  ::close(fds[0]);  // fds[1] stays open, unseen by any program this process starts
}

// A folder of this process's own for the input file and the frame files.
const std::string& WorkFolder() {
  static const std::string folder = [] {
    const fs::path shm = "/dev/shm";  // memory-backed where there is one: no disk traffic
    const fs::path base = ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    RemoveStaleWorkFolders(base);
    const std::string path = (base / (kWorkPrefix + std::to_string(::getpid()))).string();
    std::error_code ignored;
    fs::remove_all(path, ignored);
    Require(fs::create_directory(path), "cannot make a temporary folder");
    RemoveWhenDone(path);
    return path;
  }();
  return folder;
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

// The decode's outcome: the bitmap, or the message it failed with, and whether it failed only
// past the picture's last row (PastTheRows).
struct TDecoded {
  std::optional<TBitmap> Bitmap;
  std::string Failure;
  bool FailedPastTheRows = false;
};

// Whether a full decode that failed did so only after the picture's last row, in the markers
// after a file's one scan: the part decodes never read those, and succeed. That is where every
// row of the picture decodes.
bool PastTheRows(TJPEGImage& jpeg, int displayBits) {
  const bool severalScans = jpeg.FromHeader([](const jpeg_decompress_struct& header) {
    return static_cast<std::uint64_t>(SeveralScans(header));
  }) != 0;
  if (severalScans) return false;
  try {
    DecodeSheetPart(jpeg, {0, 0, jpeg.Width(), jpeg.Height()}, displayBits);
  } catch (const EKinoqError&) {
    return false;
  }
  return true;
}

// The part decode gives exactly the full decode's pixels and palette inside the frames'
// rectangle, and fails where the full decode fails, with the same message, unless that was past
// the rows of a file of one scan, which it never reads. Returns the part.
TSheetPart CheckPart(TJPEGImage& jpeg, const TDecoded& full, const TSheetLayout& layout,
                     int displayBits) {
  const TSheetRect rect = FramesRect(layout);
  TSheetPart part;
  try {
    part = DecodeSheetPart(jpeg, rect, displayBits);
  } catch (const EKinoqError& e) {
    Require(!full.Bitmap && full.Failure == e.what(), "part decode fails unlike the full one");
    return part;
  }
  Require(full.Bitmap || full.FailedPastTheRows, "part decode succeeds where the full one fails");
  if (!full.Bitmap) return part;
  const TBitmap& sheet = *full.Bitmap;
  const TBitmap& bits = part.Bitmap;
  Require(bits.PixelFormat() == sheet.PixelFormat() && bits.Palette() == sheet.Palette(),
          "part decode's format or palette differs from the full decode's");
  Require(part.Left >= 0 && part.Top >= 0 && part.Left + bits.Width() <= sheet.Width() &&
              part.Top + bits.Height() <= sheet.Height(),
          "part reaches past the picture");
  const int left = std::clamp(rect.Left, 0, sheet.Width());
  const int right = std::clamp(rect.Right, left, sheet.Width());
  const int top = std::clamp(rect.Top, 0, sheet.Height());
  const int bottom = std::clamp(rect.Bottom, top, sheet.Height());
  if (right == left || bottom == top) return part;
  Require(part.Left <= left && part.Top <= top && part.Left + bits.Width() >= right &&
              part.Top + bits.Height() >= bottom,
          "part misses pixels of the frames");
  const std::size_t bytes = static_cast<std::size_t>(right - left) * sheet.BytesPerPixel();
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* want = sheet.ScanLine(y) + left * sheet.BytesPerPixel();
    const std::uint8_t* got =
        bits.ScanLine(y - part.Top) + (left - part.Left) * bits.BytesPerPixel();
    Require(std::memcmp(want, got, bytes) == 0, "part decode's pixels differ from the full one");
  }
  return part;
}

// Keeps the file bytes of each frame of the full decode, after checking its top-left pixel (and
// the preview's, cut into the display's format) against the sheet itself.
class TFrameCheck : public TFrameWriter {
 public:
  TFrameCheck(const TBitmap& sheet, const TSheetLayout& layout)
      : sheet_(sheet),
        layout_(layout),
        preview_(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf32bit) {}
  void Frame(int index, const TBitmap& frame) override {
    CopyFrame(index, layout_, preview_, sheet_);
    const TFramePoint origin = FrameOrigin(index, layout_);
    if (origin.X < sheet_.Width() && origin.Y < sheet_.Height()) {
      const std::uint32_t want = sheet_.PixelRGB(origin.X, origin.Y);
      Require(frame.PixelRGB(0, 0) == want, "frame pixel differs from sheet");
      Require(preview_.PixelRGB(0, 0) == want, "preview pixel differs from sheet");
    }
    Files[index] = EncodeFrameFile(frame);
  }
  std::vector<std::uint8_t> Files[FrameCount];

 private:
  const TBitmap& sheet_;
  const TSheetLayout& layout_;
  TBitmap preview_;
};

// kinoquad-export's own decode: its load, which leaves a file's body to the decode, and the
// frames alone decoded, side by side. Fails where the full decode fails, with the same message.
std::optional<TSheetPart> CheckCells(const std::string& input, const TDecoded& full,
                                     const TSheetLayout& layout, int displayBits) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(input, {}, TBodyRead::AsDecoded);
  try {
    return DecodeSheetCells(jpeg, FrameCells(layout), displayBits);
  } catch (const EKinoqError& e) {
    Require(!full.Bitmap && full.Failure == e.what(), "cells decode fails unlike the full one");
    return std::nullopt;
  }
}

// Requires the frame files in the work folder to hold exactly those bytes.
void CheckFrameFiles(const std::vector<std::uint8_t> (&files)[FrameCount]) {
  for (int index = 0; index < FrameCount; ++index) {
    const std::string path = FramePath(WorkFolder(), index + 1);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "frame file missing");
    std::vector<std::uint8_t> bytes(files[index].size() + 1);
    std::size_t got = 0;
    ssize_t n;
    while ((n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0) {
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    Require(bytes == files[index], "frame file differs from its frame");
  }
}

// kinoquad-export's frame files, written into the work folder as the rows of frames are
// decoded (24-bit): they fail where the full decode fails, in its words (false; past the rows of
// a file of one scan they need not), else they are written (true).
bool WriteRowsAsDecoded(const std::string& input, const TDecoded& full,
                        const TSheetLayout& layout) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(input, {}, TBodyRead::AsDecoded);
  try {
    WriteFramesAsDecoded(jpeg, layout, WorkFolder(), TExportFormat::Bmp);
  } catch (const EKinoqError& e) {
    Require(!full.Bitmap && full.Failure == e.what(), "rows decode fails unlike the full one");
    return false;
  }
  Require(full.Bitmap || full.FailedPastTheRows, "rows decode succeeds where the full one fails");
  return true;
}

// Exports the frames as the dialogs do (from the full decode) and as kinoquad-export does (frame
// files from the part decode of the same sheet, from its frames alone, and, given the input
// rows, as its rows of frames are decoded), and requires the same files of each.
void CheckExport(const TBitmap& sheet, const TSheetLayout& layout, const TSheetPart& part,
                 const std::optional<TSheetPart>& cells, const TDecoded& decoded,
                 const std::string* rows) {
  TFrameCheck frames(sheet, layout);
  ExportFrames(sheet, layout, frames);
  WriteFrames(part.Bitmap, LayoutFrom(layout, part.Left, part.Top), WorkFolder());
  CheckFrameFiles(frames.Files);
  Require(cells.has_value(), "cells decode fails where the full one succeeds");
  WriteFrames(cells->Bitmap, CellsLayout(layout), WorkFolder());
  CheckFrameFiles(frames.Files);
  if (rows && WriteRowsAsDecoded(*rows, decoded, layout)) CheckFrameFiles(frames.Files);
}

// The same bytes through a pipe, as kinoquad-export's standard input (a stream whose length is
// not known before it ends), load alike or are refused in the same words. Skipped for an input
// larger than a pipe can hold.
void CheckStream(const std::uint8_t* data, std::size_t size, const TJPEGImage& file,
                 const std::string& fileFailure) {
  int fds[2];
  Require(::pipe2(fds, O_CLOEXEC) == 0, "pipe failed");
  const bool fits = size <= 65536 ||
                    ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size)) >= static_cast<int>(size);
  for (std::size_t at = 0; fits && at < size;) {
    const ssize_t n = ::write(fds[1], data + at, size - at);
    Require(n > 0, "write to the pipe failed");
    at += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  if (fits) {
    TJPEGImage stream;
    std::string failure;
    try {
      stream.LoadFromDescriptor(fds[0]);
    } catch (const EKinoqError& e) {
      failure = e.what();
    }
    Require(failure == fileFailure, "a stream is refused otherwise than its file");
    Require(!failure.empty() || (stream.Width() == file.Width() &&
                                 stream.Height() == file.Height() && stream.Data() == file.Data()),
            "a stream loads otherwise than its file");
  }
  ::close(fds[0]);
}

// The sweep reads a folder's names: what it takes for a temporary file of the export's names
// must be what TemporaryName builds for one of them, uncut.
void CheckTemporaryName(const std::uint8_t* data, std::size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const pid_t pid = TemporaryNameProcess(entry, ExportFileNames());
  if (pid == 0) return;
  const std::string_view random = entry.substr(size - TemporaryRandomLength);
  Require(std::ranges::any_of(ExportFileNames(),
                              [&](const std::string& name) {
                                return TemporaryName(name, pid, random, NAME_MAX) == entry;
                              }),
          "the sweep takes a name the program never builds");
}

// --frames's list: one accepted holds frames 0 to 15 only and reads back the same written one
// by one; one refused names one of its comma-separated parts, which alone is refused while each
// part before it alone is taken.
void CheckFrameList(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TFrameList list = ParseFrameList(text);
  if (!list.Frames.empty()) {
    Require(list.BadPart.empty(), "a list taken names a bad part");
    std::string written;
    for (const int index : list.Frames) {
      Require(index >= 0 && index < FrameCount, "a list takes a frame that is none");
      written += (written.empty() ? "" : ",") + std::to_string(index + 1);
    }
    Require(ParseFrameList(written).Frames == list.Frames, "a list reads back otherwise");
    return;
  }
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma - start);
    if (part == list.BadPart) {
      Require(ParseFrameList(part).Frames.empty(), "a list's bad part is taken alone");
      return;
    }
    Require(!ParseFrameList(part).Frames.empty(), "a part before the bad one is refused alone");
    Require(comma != std::string_view::npos, "a list's bad part is none of its parts");
    start = comma + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckTemporaryName(data, size);
  CheckFrameList(data, size);
  const std::string input = WorkFolder() + "/input.jpg";
  WriteInput(input, data, size);
  TJPEGImage jpeg;
  std::string failure;
  try {
    jpeg.LoadFromFile(input);
  } catch (const EKinoqError& e) {
    failure = e.what();
  }
  CheckStream(data, size, jpeg, failure);
  if (!failure.empty()) return 0;
  const long long pixels = static_cast<long long>(jpeg.Width()) * jpeg.Height();
  if (pixels > kDecodedPixels && pixels <= MaxDecodePixels) return 0;

  for (const int displayBits : {24, 8}) {
    TDecoded full;
    try {
      jpeg.DecodeTo(full.Bitmap.emplace(), displayBits);
    } catch (const EKinoqError& e) {
      full.Bitmap.reset();
      full.Failure = e.what();
      full.FailedPastTheRows = PastTheRows(jpeg, displayBits);
    }
    const TSheetLayout& layout = LayoutForWidth(jpeg.Width());
    const TSheetLayout& other = &layout == &LargeLayout ? SmallLayout : LargeLayout;
    CheckPart(jpeg, full, other, displayBits);
    const TSheetPart part = CheckPart(jpeg, full, layout, displayBits);
    // kinoquad-export's load, which leaves a file's body to the decode, gives the same part.
    TJPEGImage asDecoded;
    asDecoded.LoadFromFile(input, {}, TBodyRead::AsDecoded);
    CheckPart(asDecoded, full, layout, displayBits);
    const std::optional<TSheetPart> cells = CheckCells(input, full, layout, displayBits);
    const bool deep = displayBits == DeepDisplayBits;
    if (!full.Bitmap) {
      if (deep) WriteRowsAsDecoded(input, full, layout);
      continue;
    }
    const TBitmap& sheet = *full.Bitmap;
    Require(sheet.Width() == jpeg.Width() && sheet.Height() == jpeg.Height(),
            "decoded size differs from the header's");
    const bool gray = jpeg.FromHeader([](const jpeg_decompress_struct& header) {
      return static_cast<std::uint64_t>(header.jpeg_color_space == JCS_GRAYSCALE);
    }) != 0;
    const bool eightBit = displayBits <= 8 || gray;
    Require((sheet.PixelFormat() == TPixelFormat::pf8bit) == eightBit, "wrong pixel format");
    Require(sheet.Palette().size() <= 236, "palette of more than 236 colours");
    CheckExport(sheet, layout, part, cells, full, deep ? &input : nullptr);
  }
  return 0;
}
