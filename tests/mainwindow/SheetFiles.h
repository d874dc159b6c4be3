// Test sheets: pictures made up by the tests, written as JPEG files by libjpeg-turbo's cjpeg,
// and JPEG files decoded by its djpeg, the oracle for what the program decodes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct TRgbPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;  // rows top to bottom, red, green, blue

  // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * Width + x) * 3;
    return (std::uint32_t{Rgb[i]} << 16) | (std::uint32_t{Rgb[i + 1]} << 8) | Rgb[i + 2];
  }
};

// A picture whose every region looks different, so that a frame taken from the wrong place or
// a sheet from another call shows; seed tells sheets of the same size apart.
inline TRgbPicture PatternPicture(int width, int height, int seed) {
  TRgbPicture picture{width, height, {}};
  picture.Rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.Rgb[i++] = static_cast<std::uint8_t>(x / 5 + seed * 50);
      picture.Rgb[i++] = static_cast<std::uint8_t>(y / 4 + seed * 90);
      picture.Rgb[i++] = static_cast<std::uint8_t>((x / 160 + y / 120) * 30 + seed * 20);
    }
  }
  return picture;
}

inline QByteArray RunTool(const QString& program, const QStringList& arguments,
                          const QByteArray& input = {}) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) {
    throw std::runtime_error(program.toStdString() +
                             " does not start; install libjpeg-turbo-progs");
  }
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(60000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw std::runtime_error(program.toStdString() +
                             " failed: " + process.readAllStandardError().toStdString());
  }
  return process.readAllStandardOutput();
}

// Writes picture as a baseline JPEG file at path.
inline void WriteJpeg(const QString& path, const TRgbPicture& picture) {
  QByteArray ppm = QByteArray("P6\n") + QByteArray::number(picture.Width) + ' ' +
                   QByteArray::number(picture.Height) + "\n255\n";
  ppm.append(reinterpret_cast<const char*>(picture.Rgb.data()),
             static_cast<qsizetype>(picture.Rgb.size()));
  RunTool(QStringLiteral("cjpeg"),
          {QStringLiteral("-quality"), QStringLiteral("90"), QStringLiteral("-outfile"), path},
          ppm);
}

// djpeg's decode of a JPEG file at full size, with the library's default settings.
inline TRgbPicture DecodeWithDjpeg(const QString& path) {
  const QByteArray ppm = RunTool(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), path});
  // "P6", width, height, maxval, each followed by one white-space byte.
  qsizetype pos = 0;
  auto field = [&] {
    while (pos < ppm.size() && QChar(ppm[pos]).isSpace()) ++pos;
    const qsizetype start = pos;
    while (pos < ppm.size() && !QChar(ppm[pos]).isSpace()) ++pos;
    return ppm.mid(start, pos - start);
  };
  if (field() != "P6") throw std::runtime_error("djpeg gave no colour PPM");
  TRgbPicture picture;
  picture.Width = field().toInt();
  picture.Height = field().toInt();
  if (field() != "255") throw std::runtime_error("djpeg gave an unexpected PPM depth");
  ++pos;
  const auto size = static_cast<qsizetype>(picture.Width) * picture.Height * 3;
  if (ppm.size() - pos != size) throw std::runtime_error("djpeg gave a short PPM");
  picture.Rgb.assign(ppm.begin() + pos, ppm.end());
  return picture;
}
