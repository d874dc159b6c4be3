// Files and folders for the tests: a fresh folder that cleans up after itself, whole-file reads
// and writes, what a folder holds, and the descriptors the process holds open.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

// The bytes of a file.
using TBytes = std::vector<std::uint8_t>;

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

TBytes ReadFileBytes(const std::string& path);
// A file's permission bits, with set-user-id, set-group-id and sticky; throws when there is no
// such file.
unsigned ModeOf(const std::string& path);
void WriteFileBytes(const std::string& path, const TBytes& bytes);

// Makes folder with mode (01777: shared, as /tmp) and owner, holding a link named link to target
// owned by linkOwner, as if that user had made it there. Giving them away takes root; throws when
// a step fails.
void MakeFolderWithLink(const std::string& folder, mode_t mode, uid_t owner,
                        const std::string& link, const std::string& target, uid_t linkOwner);

// One entry of a folder: a folder, or a file with its bytes. Printed as size and checksum.
struct TEntry {
  bool folder = false;
  TBytes bytes;
  TEntry() : folder(true) {}
  TEntry(TBytes b) : bytes(std::move(b)) {}  // NOLINT: a file entry reads best as its bytes
  bool operator==(const TEntry&) const = default;
  friend void PrintTo(const TEntry& entry, std::ostream* out);
};

// What a folder holds, by name (not looking into subfolders).
using TListing = std::map<std::string, TEntry>;
TListing ListFolder(const std::string& folder);

// How many file descriptors the process holds open.
int OpenDescriptors();
