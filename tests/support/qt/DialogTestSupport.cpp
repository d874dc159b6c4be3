#include "DialogTestSupport.h"

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "ProcSrc.h"

std::unique_ptr<TConvDialog> MakeDialog(TDialogKind kind) {
  if (kind == TDialogKind::Large) return std::make_unique<TConvForm>();
  return std::make_unique<TConvSmallForm>();
}

const char* KindName(TDialogKind kind) {
  return kind == TDialogKind::Large ? "large" : "small";
}

TBitmap MakeSheet(TDialogKind kind, TSheetKind sheetKind) {
  const bool large = kind == TDialogKind::Large;
  const int width = large ? 1280 : 640;
  const int height = large ? 1024 : 480;
  if (sheetKind == TSheetKind::Bits24) {
    TBitmap sheet(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = sheet.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 3) {
        p[0] = static_cast<std::uint8_t>(x);                           // blue
        p[1] = static_cast<std::uint8_t>(y);                           // green
        p[2] = static_cast<std::uint8_t>(((x >> 8) << 4) | (y >> 8));  // red
      }
    }
    return sheet;
  }
  TBitmap sheet(width, height, TPixelFormat::pf8bit);
  std::vector<TPaletteEntry> palette(236);
  for (int i = 0; i < 236; ++i) {
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i * 7)};
  }
  sheet.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = sheet.ScanLine(y);
    for (int x = 0; x < width; ++x) p[x] = static_cast<std::uint8_t>((x + 3 * y) % 236);
  }
  return sheet;
}

TBitmap ExpectedFrame(const TBitmap& sheet, const TSheetLayout& layout, int index,
                      TPixelFormat format) {
  TBitmap frame(layout.FrameWidth, layout.FrameHeight, format);
  CopyFrame(index, layout, frame, sheet);
  return frame;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.PixelRGB(x, y) != b.PixelRGB(x, y)) return false;
    }
  }
  return true;
}

QString CompareWithSheet(const TBitmap& frame, const TBitmap& sheet, const TSheetLayout& layout,
                         int index) {
  const auto [left, top] = FrameOrigin(index, layout);
  const int w = layout.FrameWidth;
  const int h = layout.FrameHeight;
  std::vector<std::pair<int, int>> points = {
      {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
  for (int x = 0; x < w; ++x) points.emplace_back(x, h / 3);
  for (const auto& [x, y] : points) {
    if (frame.PixelRGB(x, y) != sheet.PixelRGB(left + x, top + y)) {
      return QString("frame %1 pixel (%2, %3): %4, sheet (%5, %6): %7")
          .arg(index)
          .arg(x)
          .arg(y)
          .arg(frame.PixelRGB(x, y), 6, 16, QChar('0'))
          .arg(left + x)
          .arg(top + y)
          .arg(sheet.PixelRGB(left + x, top + y), 6, 16, QChar('0'));
    }
  }
  return {};
}

TReportCapture::TReportCapture(std::function<void()> onReport) : onReport_(std::move(onReport)) {
  SetReportSink([this](const TErrorReport& report) {
    Reports.push_back(report);
    if (onReport_) onReport_();
  });
}

TReportCapture::~TReportCapture() {
  SetReportSink({});
}

std::vector<QPushButton*> ExportOrderButtons(const TConvDialog& d) {
  return {d.ButtonConv, d.ButtonTop, d.ButtonStep,  d.ButtonBack,
          d.ButtonHigh, d.ButtonLow, d.ButtonCancel};
}

void AddDialogKinds() {
  QTest::addColumn<TDialogKind>("kind");
  QTest::newRow("large") << TDialogKind::Large;
  QTest::newRow("small") << TDialogKind::Small;
}
