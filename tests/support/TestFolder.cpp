/*
 * Gives a test a scratch folder that lives as long as its object, with helpers to write, read and
 * inspect what lies in it. ListFolder turns a folder into a map of entries, reading each file
 * through ReadFileBytes, so two listings can be compared byte for byte. Failures surface as
 * exceptions, except in the destructor, which ignores filesystem errors and removes what it can.
 */
#include "TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TTestFolder::TTestFolder() {
  // mkdtemp replaces the six X in place, so it needs this writable copy of the pattern.
  std::string pattern = (fs::temp_directory_path() / "kinoq-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp creates the folder with mode 0700, which would keep other users out.
  fs::permissions(path_, fs::perms(0755));
}

TTestFolder::~TTestFolder() {
  std::error_code ignored;
  // Folders a test made read-only must be writable again before their files can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only at the next increment, so the mode is already widened when
    // the folder is opened.
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms(0755), ignored);
  }
  fs::remove_all(path_, ignored);
}

TBytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
  // The mask drops the file type: a regular file's 0100644 becomes 0644.
  return info.st_mode & 07777;
}

void WriteFileBytes(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PrintTo(const TEntry& entry, std::ostream* out) {
  if (entry.folder) {
    *out << "folder";
    return;
  }
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const std::uint8_t b : entry.bytes) hash = (hash ^ b) * 1099511628211u;
  *out << entry.bytes.size() << " bytes, FNV-1a " << std::hex << hash << std::dec;
}

void MakeFolderWithLink(const std::string& folder, mode_t mode, uid_t owner,
                        const std::string& link, const std::string& target, uid_t linkOwner) {
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/" + link;
  std::filesystem::create_directory_symlink(target, path);
  // lchown changes the link itself, where chown would follow it to the target. The folder's chmod
  // comes last because a change of owner can clear set-id bits.
  if (::lchown(path.c_str(), linkOwner, linkOwner) != 0 ||
      ::chown(folder.c_str(), owner, owner) != 0 || ::chmod(folder.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give away " + path);
  }
}

TListing ListFolder(const std::string& folder) {
  TListing listing;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      listing[name] = TEntry();
    } else {
      listing[name] = ReadFileBytes(entry.path().string());
    }
  }
  return listing;
}

int OpenDescriptors() {
  int count = 0;
  // The iterator's own descriptor is listed as well, in each call alike, so the difference between
  // two counts is not affected by it.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
