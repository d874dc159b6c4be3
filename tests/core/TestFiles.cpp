/*
 * Makes JPEG test files with cjpeg and reads back the plain pictures djpeg writes. A computed
 * picture goes to disk as a PPM, cjpeg turns it into a JPEG, and djpeg's output can then be parsed
 * into pixels to compare with. Both programs run through the shell, so paths are quoted before
 * they join a command. Bad pictures and a failed cjpeg throw, while djpeg's exit status is handed
 * to the caller.
 */
#include "TestFiles.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/wait.h>

namespace testfiles {

namespace {

// Reads the next header number of a PNM file, skipping white space and comments.
int PnmNumber(std::istream& in) {
  int c = in.get();
  while (c == '#' || std::isspace(c)) {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = in.get();
    }
    // Steps past the white space, or past the newline that ended a comment.
    c = in.get();
  }
  int value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    c = in.get();
  }
  return value;  // the single white-space byte after the number is consumed
}

}  // namespace

Pnm ReadPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) {
    throw std::runtime_error("not a binary PNM: " + path);
  }
  Pnm pnm;
  pnm.channels = magic[1] == '6' ? 3 : 1;
  pnm.width = PnmNumber(in);
  pnm.height = PnmNumber(in);
  if (PnmNumber(in) != 255) throw std::runtime_error("PNM is not 8-bit: " + path);
  // The cast comes first so that the product is computed in std::size_t, not int.
  pnm.pixels.resize(static_cast<std::size_t>(pnm.width) * pnm.height * pnm.channels);
  in.read(reinterpret_cast<char*>(pnm.pixels.data()),
          static_cast<std::streamsize>(pnm.pixels.size()));
  if (!in) throw std::runtime_error("short PNM: " + path);
  return pnm;
}

void WritePhotoPpm(const std::string& path, int width, int height) {
  Bytes file;
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  file.assign(header.begin(), header.end());
  // A fixed seed gives the same noise, and so the same picture, on every run.
  std::uint32_t seed = 12345;
  auto clamp = [](double v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // 0 to 24 less 12: noise from -12 to 12.
      const double noise = static_cast<double>((seed >> 24) % 25) - 12;
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double dx = fx - 0.6, dy = fy - 0.4;
      // A radius of 0.2 around (0.6, 0.4), as fractions of the picture's size.
      const bool disc = dx * dx + dy * dy < 0.04;
      file.push_back(clamp(128 + 100 * std::sin(9 * fx + 4 * fy) + noise));
      file.push_back(clamp(disc ? 230 - 60 * fy : 255 * fx * (1 - fy) + noise));
      file.push_back(clamp(disc ? 40 : 60 + 150 * fy + 30 * std::cos(20 * fx) + noise));
    }
  }
  WriteFileBytes(path, file);
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and opens again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  // -1 also covers a command ended by a signal, which has no exit status.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeJpeg(const TempDir& dir, const std::string& name, int width, int height,
                     const std::string& cjpegOptions) {
  const std::string ppm = dir.File(name + ".ppm");
  const std::string jpeg = dir.File(name + ".jpg");
  WritePhotoPpm(ppm, width, height);
  const std::string command =
      Quote(KINOQ_CJPEG) + " " + cjpegOptions + " -outfile " + Quote(jpeg) + " " + Quote(ppm);
  if (Run(command) != 0) throw std::runtime_error("cjpeg failed: " + command);
  return jpeg;
}

int Djpeg(const std::string& options, const std::string& jpeg, const std::string& pnm) {
  return Run(Quote(KINOQ_DJPEG) + " " + options + " -outfile " + Quote(pnm) + " " + Quote(jpeg) +
             " 2>/dev/null");
}

int OpenDescriptors() {
  int count = 0;
  // The listing's own descriptor is counted too, so only differences between two counts mean
  // anything.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace testfiles
