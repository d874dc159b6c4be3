/*
 * Builds the names and paths of exported files by joining strings, without touching the disk.
 * Frame files are named by number and animations by their sheet's stem, both placed by
 * PathInFolder; the two ExportFileNames list the default names by going through the format table
 * with these same functions.
 */
#include "export/FrameNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "ProcSrc.h"

std::string FrameFileName(int number, std::string_view extension) {
  // Room for any int: at most 11 characters, the dot and the terminating zero. The precision pads
  // 7 to "07.".
  char digits[16];
  std::snprintf(digits, sizeof digits, "%2.2d.", number);
  return std::string(FileNamePrefix) + digits + std::string(extension);
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

std::string FramePath(const std::string& folder, int number, std::string_view extension) {
  return PathInFolder(folder, FrameFileName(number, extension));
}

std::string SheetStem(const std::string& sheet) {
  std::string stem = std::filesystem::path(sheet).filename().stem().string();
  // A leading dot does not start an extension, but the second one in "..jpg" does, which leaves
  // the stem "."; with the extension dropped, "." and ".." would name folders.
  return stem == "." || stem == ".." ? std::string() : stem;
}

std::string AnimationPath(const std::string& folder, std::string_view extension,
                          const std::string& sheet, std::string_view mark) {
  std::string stem = SheetStem(sheet);
  if (stem.empty()) stem = FileNamePrefix;
  return PathInFolder(folder, stem.append(mark).append(".").append(extension));
}

std::span<const std::string> ExportFileNames() {
  // Built once, on the first call, and not changed afterwards, so the returned span stays valid
  // for later callers; initialisation of a local static is thread-safe.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const TFormatInfo& format : ExportFormats()) {
      if (format.Animation()) {
        // No folder and no sheet: the stem falls back to the prefix, giving a bare name such as
        // "Kinoq.gif".
        all.push_back(AnimationPath({}, format.Extension));
        continue;
      }
      for (int number = 1; number <= FrameCount; ++number) {
        all.push_back(FrameFileName(number, format.Extension));
      }
    }
    return all;
  }();
  return names;
}

std::vector<std::string> ExportFileNames(const std::string& fileName) {
  const std::span<const std::string> names = ExportFileNames();
  std::vector<std::string> all(names.begin(), names.end());
  // The comparison is exact, case included: "kinoq.gif" is added beside "Kinoq.gif".
  if (!fileName.empty() && std::find(all.begin(), all.end(), fileName) == all.end()) {
    all.push_back(fileName);
  }
  return all;
}
