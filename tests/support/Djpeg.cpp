/*
 * Runs djpeg through the shell and parses the PNM picture from its output while it runs. Djpeg
 * hands back the exit status beside the picture, for callers that expect warnings or failure, and
 * DecodeWithDjpeg turns a non-zero status into an exception.
 */
#include "Djpeg.h"

#include "Command.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <sys/wait.h>

namespace {

// Reads the next header number of a PNM stream, skipping white space and comments, and the one
// white-space byte after it.
int PnmNumber(std::FILE* in) {
  int c = std::fgetc(in);
  while (c == '#' || std::isspace(c)) {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(in);
    }
    // After a comment c holds its newline, so this one read steps past a comment and past a blank
    // alike.
    c = std::fgetc(in);
  }
  int value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    c = std::fgetc(in);
  }
  return value;
}

TPicture ReadPnm(std::FILE* in) {
  TPicture picture;
  const int p = std::fgetc(in), kind = std::fgetc(in);
  if (p != 'P' || (kind != '5' && kind != '6')) return picture;  // no output: djpeg failed
  picture.Channels = kind == '6' ? 3 : 1;
  picture.Width = PnmNumber(in);
  picture.Height = PnmNumber(in);
  // Reading the maximum value also takes the single white-space byte after it, which leaves the
  // stream on the first pixel byte.
  if (PnmNumber(in) != 255) throw std::runtime_error("djpeg wrote a PNM that is not 8-bit");
  picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * picture.Height *
                        picture.Channels);
  if (std::fread(picture.Pixels.data(), 1, picture.Pixels.size(), in) != picture.Pixels.size()) {
    throw std::runtime_error("djpeg wrote a short PNM");
  }
  return picture;
}

}  // namespace

std::uint32_t TPicture::At(int x, int y) const {
  // Rows have no padding: in an RGB picture 4 wide, pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27.
  const std::size_t i = (static_cast<std::size_t>(y) * Width + x) * Channels;
  // The multiplication copies the gray value into all three bytes: 0x80 becomes 0x808080.
  if (Channels == 1) return Pixels[i] * 0x010101u;
  return (std::uint32_t{Pixels[i]} << 16) | (std::uint32_t{Pixels[i + 1]} << 8) | Pixels[i + 2];
}

TDjpegResult Djpeg(const std::string& jpegFile, const std::string& options) {
  // The options stay unquoted so that the shell splits them into words; the file's name is quoted
  // and stays one word.
  const std::string command =
      ShellQuoted(KINOQ_DJPEG) + " -pnm " + options + " " + ShellQuoted(jpegFile) + " 2>/dev/null";
  std::FILE* out = ::popen(command.c_str(), "r");
  if (!out) throw std::runtime_error("cannot run " + command);
  TDjpegResult result;
  // A malformed or short picture throws while the pipe is open, so it is closed here before the
  // exception goes on.
  try {
    result.Picture = ReadPnm(out);
  } catch (...) {
    ::pclose(out);
    throw;
  }
  const int status = ::pclose(out);
  result.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TPicture DecodeWithDjpeg(const std::string& jpegFile, const std::string& options) {
  TDjpegResult result = Djpeg(jpegFile, options);
  if (result.Status != 0) {
    throw std::runtime_error("djpeg " + options + " failed on " + jpegFile + ": status " +
                             std::to_string(result.Status));
  }
  return std::move(result.Picture);
}
