#include "export/FrameExport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <variant>

#include "export/FrameNames.h"
#include "files/SafeFile.h"
#include "files/TemporaryNames.h"
#include "messages/Messages.h"
#include "picture/FrameFile.h"

namespace {

// What the heap takes beyond the blocks asked of it: it grows by 128 KiB more than it needs.
constexpr std::uint64_t kHeapSlack = 256 << 10;

// Kinoq01 ... Kinoq16, each written as soon as it is cut; the sixteen share the folder and the
// temporary names' parts (TFileReplacer). Named at the end, the files take their names only at
// Commit() (TFileReplacer::Stage). Where one fails, no later one is written, and Commit() names
// those written before it, then throws its failure, as they would have gone one by one; a
// failure of the sheet's decode meanwhile still wins, and leaves none. A format whose files are
// written from the rows where they lie (RowsInPlace) never has a file's bytes gathered.
class TFrameFiles : public TFrameWriter {
 public:
  TFrameFiles(const std::string& folder, const TFormatInfo& format, TFolderKnown known,
              TFileNaming naming)
      : folder_(folder),
        format_(format),
        files_(folder, known),
        staged_(naming == TFileNaming::AtTheEnd) {}
  void Frame(int index, const TBitmap& frame) override {
    const TSheetRect whole{0, 0, frame.Width(), frame.Height()};
    if (failure_ || FrameInPlace(index, frame, whole, TRowsStored::AsShown)) return;
    const std::vector<std::uint8_t> file = std::get<TFrameEncoder>(format_.Encoder)(frame);
    const iovec piece{const_cast<std::uint8_t*>(file.data()), file.size()};
    Write(index, TFilePieces(&piece, 1));
  }
  bool FrameInPlace(int index, const TBitmap& sheet, const TSheetRect& rect,
                    TRowsStored stored) override {
    if (!RowsInPlace()) return false;
    if (!failure_) Write(index, TFrameFilePieces(sheet, rect, stored).Pieces());
    return true;
  }
  bool RowsInPlace() const override { return format_.RowsInPlace; }
  void Commit() {
    files_.Commit();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Write(int index, TFilePieces pieces) {
    const std::string path = FramePath(folder_, index + 1, format_.Extension);
    if (!staged_) return files_.Replace(path, pieces);
    try {
      files_.Stage(path, pieces);
    } catch (const EKinoqError&) {
      failure_ = std::current_exception();
    }
  }

  const std::string& folder_;
  const TFormatInfo& format_;
  TFileReplacer files_;
  const bool staged_;
  std::exception_ptr failure_;  // of the first file that failed, named at the end
};

// The frames kept, in the order cut, for one animation.
class TAnimationFrames : public TFrameWriter {
 public:
  TAnimationFrames(std::vector<TBitmap>& frames, const TAnimationSettings& animation, int listed)
      : frames_(frames) {
    frames_.reserve(static_cast<std::size_t>(AnimationFrames(animation, listed)));  // and back
  }
  void Frame(int, const TBitmap& frame) override { frames_.push_back(frame); }

 private:
  std::vector<TBitmap>& frames_;
};

// Hands each frame on to writer enlarged scale times (EnlargeFrame), or as it is at scale 1.
class TEnlargedFrames : public TFrameWriter {
 public:
  TEnlargedFrames(TFrameWriter& writer, int scale) : writer_(writer), scale_(scale) {}
  void Frame(int index, const TBitmap& frame) override {
    if (scale_ == 1) return writer_.Frame(index, frame);
    EnlargeFrame(frame, scale_, enlarged_);
    writer_.Frame(index, enlarged_);
  }
  bool FrameInPlace(int index, const TBitmap& sheet, const TSheetRect& rect,
                    TRowsStored stored) override {
    return RowsInPlace() && writer_.FrameInPlace(index, sheet, rect, stored);
  }
  bool RowsInPlace() const override { return scale_ == 1 && writer_.RowsInPlace(); }
  void Finish() override { writer_.Finish(); }

 private:
  TFrameWriter& writer_;
  const int scale_;
  TBitmap enlarged_;
};

// Throws std::invalid_argument for a choice format does not take, before any frame is cut.
void CheckChoice(const TFormatInfo& format, const TExportChoice& choice) {
  if (choice.Frames.empty()) throw std::invalid_argument("export: no frames chosen");
  for (const int index : choice.Frames) {
    if (index < 0 || index >= FrameCount) throw std::invalid_argument("export: no such frame");
  }
  if (choice.Scale < 1 || choice.Scale > MaxFrameScale || (format.FixedSize && choice.Scale != 1))
    throw std::invalid_argument("export: scale out of range");
  if (!choice.FileName.empty() && !format.Animation())
    throw std::invalid_argument("export: a file name for frame files");
}

// Checks choice (CheckChoice), then removes what an earlier run killed mid-write left behind in
// folder; a folder made just now holds nothing a killed run left.
void PrepareFolder(const TFormatInfo& info, const std::string& folder, const TExportChoice& choice,
                   TFolderKnown known) {
  CheckChoice(info, choice);
  if (known == TFolderKnown::MadeNow) return;
  if (choice.FileName.empty()) {
    RemoveStaleTemporaryFiles(folder, ExportFileNames());
  } else {
    RemoveStaleTemporaryFiles(folder, ExportFileNames(choice.FileName));
  }
}

}  // namespace

void ExportFrames(const TBitmap& sheet, const TSheetLayout& layout, TFrameWriter& writer,
                  const TFrameHook& beforeFrame, std::span<const int> frames) {
  // One bitmap serves all sixteen: a frame that lies wholly on the sheet replaces every pixel of
  // it, so it needs clearing between frames only when the frames reach past the sheet's edge.
  // Nor clearing before the first, then: every pixel of it is copied.
  const bool reachesPast = std::any_of(frames.begin(), frames.end(), [&](int index) {
    return !FrameRect(index, layout).Within(sheet.Width(), sheet.Height());
  });
  TBitmap frame;
  for (const int index : frames) {
    if (beforeFrame) beforeFrame(index);
    const TSheetRect rect = FrameRect(index, layout);
    if (sheet.PixelFormat() == TPixelFormat::pf24bit &&
        rect.Within(sheet.Width(), sheet.Height()) &&
        writer.FrameInPlace(index, sheet, rect, TRowsStored::AsShown)) {
      continue;
    }
    if (frame.Empty()) {
      if (reachesPast) {
        frame.Assign(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
      } else {
        frame.AssignUncleared(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
      }
    } else if (reachesPast) {
      frame.Clear();
    }
    CopyFrame(index, layout, frame, sheet);
    writer.Frame(index, frame);
  }
  writer.Finish();
}

void EnlargeFrame(const TBitmap& frame, int scale, TBitmap& enlarged) {
  const int width = frame.Width() * scale, height = frame.Height() * scale;
  if (enlarged.Width() != width || enlarged.Height() != height) {
    enlarged = TBitmap(width, height, TPixelFormat::pf24bit);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* in = frame.ScanLine(y);
    std::uint8_t* first = enlarged.ScanLine(y * scale);
    std::uint8_t* out = first;
    for (int x = 0; x < frame.Width(); ++x, in += 3) {
      for (int copy = 0; copy < scale; ++copy, out += 3) std::memcpy(out, in, 3);
    }
    // The row's other copies are the first's.
    for (int copy = 1; copy < scale; ++copy) {
      std::memcpy(enlarged.ScanLine(y * scale + copy), first, rowBytes);
    }
  }
}

std::vector<int> ChosenFrames(TExportFormat format, const TExportChoice& choice) {
  if (IsAnimation(format)) return choice.Frames;
  std::vector<int> once;
  for (const int index : choice.Frames) {
    if (std::find(once.begin(), once.end(), index) == once.end()) once.push_back(index);
  }
  return once;
}

void WriteExport(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 TExportFormat format, const TAnimationSettings& animation,
                 const TFrameHook& beforeFrame, const TExportChoice& choice, TFolderKnown known,
                 TFileNaming naming) {
  const TFormatInfo& info = FormatInfo(format);
  PrepareFolder(info, folder, choice, known);
  if (info.Animation()) {
    const std::string path = choice.FileName.empty() ? AnimationPath(folder, info.Extension)
                                                     : PathInFolder(folder, choice.FileName);
    WriteAnimation(sheet, layout, path, format, animation, beforeFrame, choice);
    return;
  }
  TFrameFiles files(folder, info, known, naming);
  TEnlargedFrames enlarged(files, choice.Scale);
  ExportFrames(sheet, layout, enlarged, beforeFrame, ChosenFrames(format, choice));
  files.Commit();
}

TSheetPart WriteFramesAsDecoded(TJPEGImage& image, const TSheetLayout& layout,
                                const std::string& folder, TExportFormat format,
                                const TExportChoice& choice, TFolderKnown known,
                                const std::function<void(const TSheetPart&)>& decoded) {
  const TFormatInfo& info = FormatInfo(format);
  if (info.Animation()) throw std::invalid_argument("WriteFramesAsDecoded: an animation");
  PrepareFolder(info, folder, choice, known);
  TFrameFiles files(folder, info, known, TFileNaming::AtTheEnd);
  TEnlargedFrames enlarged(files, choice.Scale);
  const std::vector<int> chosen = ChosenFrames(format, choice);
  // Files written from the rows where they lie get each frame as one block, in their rows' order.
  const bool inPlace =
      enlarged.RowsInPlace() && DecodedFormat(image, DeepDisplayBits) == TPixelFormat::pf24bit;
  const TSheetCells cells = FrameCells(layout);
  std::vector<int> row;
  TSheetPart part = DecodeSheetCellRows(
      image, cells, DeepDisplayBits,
      inPlace ? TCellsOrder::StackedUpsideDown : TCellsOrder::SideBySide,
      [&](int down, const TBitmap& decodedRow) {
        row.clear();
        for (const int index : chosen) {
          if (index / 4 == down) row.push_back(index);
        }
        if (!inPlace) {
          if (!row.empty()) {
            ExportFrames(decodedRow, LayoutFrom(CellsLayout(layout), 0, down * layout.FrameHeight),
                         enlarged, {}, row);
          }
          return;
        }
        for (const int index : row) {
          const int top = index % 4 * cells.Height;
          enlarged.FrameInPlace(index, decodedRow, {0, top, cells.Width, top + cells.Height},
                                TRowsStored::UpsideDown);
        }
      });
  if (decoded) decoded(part);
  files.Commit();
  return part;
}

std::vector<std::uint8_t> EncodeAnimation(const TBitmap& sheet, const TSheetLayout& layout,
                                          TExportFormat format, const TAnimationSettings& animation,
                                          const TFrameHook& beforeFrame,
                                          const TExportChoice& choice) {
  const TFormatInfo& info = FormatInfo(format);
  if (!info.Animation()) throw std::invalid_argument("EncodeAnimation: not an animation");
  CheckAnimationSettings(animation);  // before the frames are cut
  CheckChoice(info, choice);
  const int listed = static_cast<int>(choice.Frames.size());
  std::vector<TBitmap> frames;
  {
    TAnimationFrames keep(frames, animation, listed);
    TEnlargedFrames enlarged(keep, choice.Scale);  // its bitmap freed before the encoder runs
    ExportFrames(sheet, layout, enlarged, beforeFrame, choice.Frames);
  }
  // Forwards and back: the list's last but one to its second follow its last, and the loop
  // starts again at its first.
  if (animation.Bounce) {
    for (int place = listed - 2; place >= 1; --place) frames.push_back(frames[place]);
  }
  return std::get<TAnimationEncoder>(info.Encoder)(frames, animation);
}

int AnimationFrames(const TAnimationSettings& animation, int listed) {
  return animation.Bounce ? std::max(listed, 2 * listed - 2) : listed;
}

std::uint64_t ExportMemory(TExportFormat format, const TSheetLayout& layout,
                           const TAnimationSettings& animation, const TExportChoice& choice) {
  const TFormatInfo& info = FormatInfo(format);
  const int scale = choice.Scale;
  const int width = layout.FrameWidth * scale, height = layout.FrameHeight * scale;
  const std::uint64_t cut =
      TBitmap::ImageSize(layout.FrameWidth, layout.FrameHeight, TPixelFormat::pf24bit);
  const std::uint64_t frame = TBitmap::ImageSize(width, height, TPixelFormat::pf24bit);
  // Frame files: the frame ExportFrames cuts into and its enlargement. An animation: every frame
  // it keeps, enlarged (the one cut into and the one enlarged into are freed before they are
  // encoded).
  const int frames =
      info.Animation() ? AnimationFrames(animation, static_cast<int>(choice.Frames.size())) : 1;
  const std::uint64_t held = info.Animation() ? frame * static_cast<std::uint64_t>(frames)
                                              : (scale == 1 ? cut : cut + frame);
  return held + info.EncoderMemory(width, height, frames, animation) + kHeapSlack;
}

TMemoryNeed SheetExportNeed(std::uint64_t sheetBytes, TExportFormat format,
                            const TSheetLayout& layout, const TAnimationSettings& animation,
                            const TExportChoice& choice) {
  return {sheetBytes + ExportMemory(format, layout, animation, choice),
          std::string(FormatInfo(format).Title)};
}

void WriteAnimation(const TBitmap& sheet, const TSheetLayout& layout, const std::string& path,
                    TExportFormat format, const TAnimationSettings& animation,
                    const TFrameHook& beforeFrame, const TExportChoice& choice) {
  WriteFrameBytes(EncodeAnimation(sheet, layout, format, animation, beforeFrame, choice), path);
}

void WriteFrames(const TBitmap& sheet, const TSheetLayout& layout, const std::string& folder,
                 const TFrameHook& beforeFrame) {
  WriteExport(sheet, layout, folder, TExportFormat::Bmp, {}, beforeFrame);
}

void WriteFrameBytes(const std::vector<std::uint8_t>& file, const std::string& path) {
  ReplaceFileContents(path, file.data(), file.size());
}
