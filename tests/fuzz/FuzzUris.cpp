// Feeds arbitrary bytes to the reading of a dropped URI list, twice: as the list itself, whose
// every path must be empty or an absolute path without NUL, one per URI line at most; and as the
// bytes of a file name, which must come back unchanged from the file URI that names it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileUris.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "kinoq uri fuzz: %s\n", what);
    std::abort();
  }
}

// A file URI for path as file managers write them: letters, digits, "/" and "-._~" as they are,
// every other byte percent-encoded.
std::string FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("/-._~").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> paths = LocalPathsOfUriList(bytes);
  std::size_t lines = 0;
  for (const char c : bytes) lines += c == '\n';
  Require(paths.size() <= lines + 1, "more paths than lines");
  for (const std::string& path : paths) {
    Require(path.empty() || path.front() == '/', "a path that is not absolute");
    Require(path.find('\0') == std::string::npos, "a path holding NUL");
  }

  std::string name = "/" + std::string(bytes);
  for (char& c : name) {
    if (c == '\0') c = '0';
  }
  const std::vector<std::string> back = LocalPathsOfUriList(FileUri(name) + "\r\n");
  Require(back.size() == 1 && back.front() == name, "a file name changed on its way");
  return 0;
}
