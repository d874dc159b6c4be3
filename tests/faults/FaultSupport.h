// Helpers for the fault tests: throw-away folders, exports that stop at the first failure, and
// child processes that run under another user or another resource limit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "picture/Bitmap.h"

using TBytes = std::vector<std::uint8_t>;
using TTempFolder = TTestFolder;

// Sixteen small-layout frames (144 x 108, 24-bit) whose pixels depend on the generation, so that
// two exports of different generations differ in every file.
std::vector<TBitmap> Frames(int generation);

// Writes the sixteen frames as the export does: Kinoq01.bmp to Kinoq16.bmp in frame order,
// stopping at the first failure. Returns that failure's message, or "" when all were written.
std::string Export(const std::string& folder, const std::vector<TBitmap>& frames);

// The exact bytes each frame file of an export of that generation holds.
TBytes FrameBytes(const std::vector<TBitmap>& frames, int number);

// One entry of a folder: a folder, or a file with its bytes. Printed as size and checksum.
struct TEntry {
  bool folder = false;
  TBytes bytes;
  TEntry() : folder(true) {}
  TEntry(TBytes b) : bytes(std::move(b)) {}  // NOLINT: a file entry reads best as its bytes
  bool operator==(const TEntry&) const = default;
  friend void PrintTo(const TEntry& entry, std::ostream* out);
};

// What a folder holds, by name.
using TListing = std::map<std::string, TEntry>;
TListing ListFolder(const std::string& folder);

// The listing of a folder after an export of the given frames wrote files first..last.
void AddFrames(TListing& listing, const std::vector<TBitmap>& frames, int first, int last);

// Runs body in a forked child after prepare has set the child up, and returns what body
// returned. When prepare fails it returns false and the result is nullopt.
std::optional<std::string> InChild(const std::function<bool()>& prepare,
                                   const std::function<std::string()>& body);

// Drops the child's rights to those of the user nobody when running as root; true when the
// process then runs as a user that file permissions apply to.
bool BecomeUnprivileged();
