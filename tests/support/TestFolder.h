// Files and folders for the tests: a fresh folder that cleans up after itself, and whole-file
// reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A new folder under the system's temporary folder (mode 0755, so that another user can enter
// it), removed with everything in it at the end, read-only subfolders included.
class TTestFolder {
 public:
  TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;
  ~TTestFolder();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }

 private:
  std::string path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
