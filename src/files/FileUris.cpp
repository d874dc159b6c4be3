/*
 * Turns a text/uri-list into local paths, line by line. Each URI line goes through LocalPath,
 * which strips the scheme, the query or fragment and the host, and then has PercentDecoded turn
 * the rest into bytes. A refusal at any step becomes an empty path, not an error.
 */
#include "files/FileUris.h"

#include <algorithm>
#include <optional>

namespace {

// Schemes and host names in ASCII, whatever the locale.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that encoded stands for; none for a "%" without two hex digits or an encoded NUL,
// which no path can hold.
std::optional<std::string> PercentDecoded(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Both digits must lie within the text. A bad first digit leaves low at -1 too, so one test
      // covers both; "%41" gives 4 * 16 + 1 = 65, an "A".
      const int high = i + 2 < encoded.size() ? HexDigit(encoded[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(encoded[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    bytes += c;
  }
  return bytes;
}

// The path of a file URI of this machine, or empty.
std::string LocalPath(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (!StartsWithNoCase(uri, kScheme)) return {};
  uri.remove_prefix(kScheme.size());
  // Cut before decoding, so that an encoded "%3F" or "%23" stays part of the file name.
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (uri.substr(0, 2) == "//") {
    uri.remove_prefix(2);
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = uri.substr(0, slash);
    constexpr std::string_view kLocalHost = "localhost";
    // The equal size makes the prefix test a whole match: "localhost.example" is refused.
    if (!host.empty() &&
        !(host.size() == kLocalHost.size() && StartsWithNoCase(host, kLocalHost))) {
      return {};
    }
    uri.remove_prefix(slash);
  }
  if (uri.empty() || uri.front() != '/') return {};
  return PercentDecoded(uri).value_or(std::string());
}

}  // namespace

std::vector<std::string> LocalPathsOfUriList(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // An empty path is kept, so that results stay in step with the list's URIs.
    paths.push_back(LocalPath(line));
  }
  return paths;
}
