// The one road from a decoded sheet to files: the sixteen frames are cut in order and handed to
// a writer (frame files, or an animation). The dialogs, kinoquad-export and the tests all export
// through here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ProcSrc.h"
#include "encoders/FrameEncode.h"
#include "export/ExportFormats.h"
#include "files/SafeFile.h"
#include "memory/MemoryLimit.h"
#include "picture/Bitmap.h"
#include "picture/FrameDecode.h"
#include "picture/FrameFile.h"
#include "picture/JpegImage.h"

// Takes the frames of one export in order, index 0 to 15, each a 24-bit bitmap of the layout's
// frame size that is valid only during the call; Finish() follows the last one. A failure is an
// EKinoqError and ends the export there.
class TFrameWriter {
 public:
  virtual ~TFrameWriter() = default;
  virtual void Frame(int index, const TBitmap& frame) = 0;
  // Takes frame index where it lies in sheet (rect, wholly inside; sheet 24-bit; its rows stored
  // so), instead of a copy cut for Frame: false where this writer cannot, and the frame is cut
  // and handed to Frame.
  virtual bool FrameInPlace(int, const TBitmap&, const TSheetRect&, TRowsStored) { return false; }
  // Whether FrameInPlace takes every frame: known before any is decoded.
  virtual bool RowsInPlace() const { return false; }
  virtual void Finish() {}
};

// Called with each frame's index before that frame is cut and written (the dialogs draw it into
// their preview).
using TFrameHook = std::function<void(int index)>;

// The frames of a sheet in their order, indexes 0 to 15: what the windows export.
inline constexpr std::array<int, FrameCount> EveryFrame = [] {
  std::array<int, FrameCount> frames{};
  for (int index = 0; index < FrameCount; ++index) frames[index] = index;
  return frames;
}();

// The largest enlargement of a frame: each pixel an 8 x 8 block.
inline constexpr int MaxFrameScale = 8;

// What kinoquad-export may choose of an export beyond its format and playback (--frames,
// --scale, -o NAME.EXT); the windows take the defaults.
struct TExportChoice {
  // The frames taken, in order: an animation plays them so (a frame listed twice plays twice),
  // frame files are written for each once, under its own number.
  std::vector<int> Frames{EveryFrame.begin(), EveryFrame.end()};
  int Scale = 1;              // each pixel becomes Scale x Scale (1 to MaxFrameScale; 1 for BMP)
  std::string FileName = {};  // the animation's name in its folder; empty: Kinoq.EXTENSION
};

// Cuts frames (indexes 0 to 15, in that order) of sheet in layout, each into a 24-bit bitmap
// (pixels that lie past the sheet's edge are black), and hands them to writer. layout counts from
// sheet's pixel (0, 0): for a bitmap holding only part of a sheet, see LayoutFrom.
void ExportFrames(const TBitmap& sheet, const TSheetLayout& layout, TFrameWriter& writer,
                  const TFrameHook& beforeFrame = {}, std::span<const int> frames = EveryFrame);

// frame with each pixel made a scale x scale block, into enlarged (24-bit, scale times frame's
// width and height, allocated when its size differs): exactly ImageMagick's -sample at scale
// x 100 %.
void EnlargeFrame(const TBitmap& frame, int scale, TBitmap& enlarged);

// The frames choice takes in format: its list, or for frame files each frame once, in the order
// first listed.
std::vector<int> ChosenFrames(TExportFormat format, const TExportChoice& choice);

// Writes a whole frame file's bytes to path, replacing any file of that name: see
// ReplaceFileContents (files/SafeFile.h) for how and for the failures.
void WriteFrameBytes(const std::vector<std::uint8_t>& bytes, const std::string& path);

// The playback intervals of the sheet windows' buttons, in milliseconds: high and low speed,
// each multiplied by SlowPlaybackFactor with "slow" ticked.
inline constexpr int HighPlaybackInterval = 125;
inline constexpr int LowPlaybackInterval = 250;
inline constexpr int SlowPlaybackFactor = 4;
constexpr int PlaybackDelayMs(bool low, bool slow) {
  return (low ? LowPlaybackInterval : HighPlaybackInterval) * (slow ? SlowPlaybackFactor : 1);
}

// When frame files take their names: each once written (TFileReplacer::Replace), or all together
// once the last is written (TFileReplacer::Stage); then, where one fails, no later one is
// written and those before it take their names at the end, before the failure is thrown.
enum class TFileNaming { OneByOne, AtTheEnd };

// Writes the export of sheet in format (export/ExportFormats.h) into folder (the current folder
// when empty): the frame files Kinoq01 ... Kinoq16 with the format's extension (those of
// choice.Frames), or the animation Kinoq.gif or Kinoq.webp (or choice.FileName), which plays as
// animation (encoders/FrameEncode.h) says; the frames enlarged choice.Scale times. Every file is
// replaced whole or not at all. The temporary files of those names (ExportFileNames, and
// choice.FileName's) that killed processes left in folder are removed first
// (RemoveStaleTemporaryFiles), unless known says the folder was made just now: none can be
// there. known: what the caller knows of folder (TFileReplacer); naming: when frame files take
// their names. Throws std::invalid_argument for
// a choice the format does not take (a file name for frame files, a scale for a fixed size);
// failures: those of WriteFrameBytes and of the encoders (msg::EncodeError).
void WriteExport(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 TExportFormat format, const TAnimationSettings& animation = {},
                 const TFrameHook& beforeFrame = {}, const TExportChoice& choice = {},
                 TFolderKnown known = TFolderKnown::Nothing,
                 TFileNaming naming = TFileNaming::OneByOne);

// WriteExport's frame files, written as the sheet's rows of frames are decoded from image (a
// sheet loaded, not yet decoded) in 24-bit colour: each row's frames are written to their
// temporary files (TFileReplacer::Stage) once the row is decoded, so that no more than a row of
// frames is held, and all take their names once the decode has ended and decoded(part) (the
// warning and cut-short file) has returned. decoded may throw, as the decode may fail: then no
// file is written. Where a file fails, the decode goes on to its end (without writing another),
// and unless that fails, those written before it take their names, as WriteExport's would have,
// before the file's failure is thrown. Throws
// std::invalid_argument for an animation's format; failures: those of DecodeSheetCells and of
// WriteExport.
TSheetPart WriteFramesAsDecoded(TJPEGImage& image, const TSheetLayout& layout,
                                const std::string& folder, TExportFormat format,
                                const TExportChoice& choice = {},
                                TFolderKnown known = TFolderKnown::Nothing,
                                const std::function<void(const TSheetPart&)>& decoded = {});

// The animation of sheet's frames in format (Gif or Webp), as the file's bytes: choice.Frames
// (by default 0 to 15), or with animation.Bounce forwards and back without repeating the ends
// (0 ... 15, 14 ... 1: 30 frames), each enlarged choice.Scale times. Throws
// std::invalid_argument for another format, settings or a choice out of range, before any frame
// is cut; the encoders' failures (msg::EncodeError).
std::vector<std::uint8_t> EncodeAnimation(const TBitmap& sheet, const TSheetLayout& layout,
                                          TExportFormat format,
                                          const TAnimationSettings& animation = {},
                                          const TFrameHook& beforeFrame = {},
                                          const TExportChoice& choice = {});

// The frames an animation of listed frames plays: listed, or with animation.Bounce
// 2 x listed - 2 (at least listed): 16 and 30 for every frame.
int AnimationFrames(const TAnimationSettings& animation, int listed = FrameCount);

// The memory WriteExport (or EncodeAnimation) of format holds at its peak besides the sheet: the
// frame it cuts into (and its enlargement), or the frames an animation keeps, and the encoder's
// own (TFormatInfo::EncoderMemory) at the enlarged size, as bench/export_memory measures it.
std::uint64_t ExportMemory(TExportFormat format, const TSheetLayout& layout,
                           const TAnimationSettings& animation = {},
                           const TExportChoice& choice = {});

// A sheet's whole memory need for an export in format, as the windows and kinoquad-export check
// it: sheetBytes, what holds the sheet's pixels (its decoded bitmap, or the part decode at its
// peak), beside ExportMemory. Its refusal names the export (CheckMemoryNeed).
TMemoryNeed SheetExportNeed(std::uint64_t sheetBytes, TExportFormat format,
                            const TSheetLayout& layout, const TAnimationSettings& animation = {},
                            const TExportChoice& choice = {});

// Writes EncodeAnimation's file to path, replacing any file of that name only once the new one
// is complete.
void WriteAnimation(const TBitmap& sheet, const TSheetLayout& layout, const std::string& path,
                    TExportFormat format, const TAnimationSettings& animation = {},
                    const TFrameHook& beforeFrame = {}, const TExportChoice& choice = {});

// The product: Kinoq01.bmp (frame 0) ... Kinoq16.bmp (frame 15) in folder (the current folder
// when empty), each replacing any file of its name, stopping at the first that fails, as
// WriteExport does. Failures: those of WriteFrameBytes.
void WriteFrames(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 const TFrameHook& beforeFrame = {});
