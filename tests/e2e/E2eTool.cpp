// Helper of the end-to-end test, which drives the real program from outside:
//   kinoq_e2e_tool sheet FILE.jpg WIDTH HEIGHT   writes a test sheet
//   kinoq_e2e_tool check FILE.jpg FOLDER         compares Kinoq01.bmp ... Kinoq16.bmp in FOLDER
//                                                with the frames of djpeg's decode of the sheet
// The expected files are built here from the frame file layout itself, not by the program's
// own writer.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "../mainwindow/SheetFiles.h"

namespace {

struct TLayout {
  int XOffset, YOffset, CellWidth, CellHeight, FrameWidth, FrameHeight;
};
// Sheets exactly 1280 pixels wide are cut into 288 x 216 frames, all others into 144 x 108.
constexpr TLayout Large{16, 44, 320, 240, 288, 216};
constexpr TLayout Small{8, 6, 160, 120, 144, 108};

void PutLE(QByteArray& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray ExpectedFrameFile(const TRgbPicture& sheet, const TLayout& layout, int index) {
  const std::uint32_t rowSize = (static_cast<std::uint32_t>(layout.FrameWidth) * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = rowSize * layout.FrameHeight;
  QByteArray file("BM");
  PutLE(file, 54 + imageSize, 4);
  PutLE(file, 0, 4);  // two reserved words
  PutLE(file, 54, 4);
  PutLE(file, 40, 4);
  PutLE(file, layout.FrameWidth, 4);
  PutLE(file, layout.FrameHeight, 4);
  PutLE(file, 1, 2);
  PutLE(file, 24, 2);
  PutLE(file, 0, 4);  // uncompressed
  PutLE(file, imageSize, 4);
  for (int i = 0; i < 4; ++i) PutLE(file, 0, 4);  // resolutions, colours used, important
  const int left = layout.XOffset + index % 4 * layout.CellWidth;
  const int top = layout.YOffset + index / 4 * layout.CellHeight;
  for (int y = layout.FrameHeight - 1; y >= 0; --y) {
    const qsizetype rowStart = file.size();
    for (int x = 0; x < layout.FrameWidth; ++x) {
      const bool inside = left + x < sheet.Width && top + y < sheet.Height;
      const std::uint32_t rgb = inside ? sheet.At(left + x, top + y) : 0;
      file.append(static_cast<char>(rgb & 0xFF));
      file.append(static_cast<char>((rgb >> 8) & 0xFF));
      file.append(static_cast<char>((rgb >> 16) & 0xFF));
    }
    while (file.size() - rowStart < static_cast<qsizetype>(rowSize)) file.append('\0');
  }
  return file;
}

int Check(const QString& sheetFile, const QString& folder) {
  const TRgbPicture sheet = DecodeWithDjpeg(sheetFile);
  const TLayout& layout = sheet.Width == 1280 ? Large : Small;
  int failures = 0;
  for (int number = 1; number <= 16; ++number) {
    const QString path = folder + QStringLiteral("/Kinoq%1.bmp").arg(number, 2, 10, QChar('0'));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "missing: %s\n", qPrintable(path));
      ++failures;
      continue;
    }
    const QByteArray actual = file.readAll();
    const QByteArray expected = ExpectedFrameFile(sheet, layout, number - 1);
    if (actual != expected) {
      qsizetype at = 0;
      while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
      std::fprintf(stderr, "%s: %lld bytes, expected %lld; first difference at byte %lld\n",
                   qPrintable(path), static_cast<long long>(actual.size()),
                   static_cast<long long>(expected.size()), static_cast<long long>(at));
      ++failures;
    }
  }
  if (failures == 0)
    std::printf("16 frame files as expected (%d x %d)\n", layout.FrameWidth, layout.FrameHeight);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  try {
    if (args.size() == 5 && args[1] == QLatin1String("sheet")) {
      WriteJpeg(args[2], PatternPicture(args[3].toInt(), args[4].toInt(), 7));
      return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("check")) return Check(args[2], args[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: %s sheet FILE.jpg WIDTH HEIGHT | check FILE.jpg FOLDER\n",
               argc > 0 ? argv[0] : "kinoq_e2e_tool");
  return 2;
}
