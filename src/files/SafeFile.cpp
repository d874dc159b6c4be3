#include "files/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "messages/Messages.h"

namespace {

// The system's reason (errno) goes with the message, for kinoquad-export to show.
[[noreturn]] void ThrowCreate(const std::string& path, int error = errno) {
  throw EKinoqError(msg::FileCreate, {path}, error);
}

[[noreturn]] void ThrowWrite(int error = errno) {
  throw EKinoqError(msg::WriteError, {}, error);
}

// Everything of path up to and including its last "/" ("" when it has none), and the rest.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder anyone may write whose sticky bit keeps each name to its owner (/tmp): a link there
// may have been planted by another user.
bool SharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Whether the protected_symlinks rule lets this process follow a link of owner in folder (empty,
// or ending in "/"), whatever the system's setting: in a shared folder only a link of this
// process's effective user or of the folder's owner is followed. 0 when it may be followed, else
// the reason (EACCES, or why the folder could not be asked); shared tells whether it is in one.
int LinkRefusal(const std::string& folder, uid_t owner, bool& shared) {
  struct stat folderInfo {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return errno;
  shared = SharedFolder(folderInfo);
  return shared && owner != ::geteuid() && owner != folderInfo.st_uid ? EACCES : 0;
}

// The text of the link at path: 0, or the reason it could not be read.
int ReadLink(const std::string& path, std::string& text) {
  char link[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
  if (length < 0) return errno;  // replaced meanwhile
  if (static_cast<std::size_t>(length) == sizeof link) return ENAMETOOLONG;
  text.assign(link, static_cast<std::size_t>(length));
  return 0;
}

// The most links followed for one path, as the system allows.
constexpr int MaxLinks = 40;

// The file that writing to path reaches, and what lstat says of it.
struct TReached {
  std::string Path;
  bool Exists = false;
  struct stat Info {};
};

// Follows path's chain of symbolic links (a relative link counts from the link's own folder) as
// the kernel would, under the protected_symlinks rule (LinkRefusal), the folder of each link's
// target checked as FolderLinksFollowable does; a chain through a shared folder that ends at
// nothing is refused rather than creating its file. Throws msg::FileCreate for a refused link, or
// a chain too long to be followed, as the system would refuse to open it.
TReached FollowLinks(const std::string& path) {
  TReached reached{path};
  bool throughSharedFolder = false;
  for (int hop = 0;; ++hop) {
    if (::lstat(reached.Path.c_str(), &reached.Info) != 0) {
      if (throughSharedFolder) ThrowCreate(path, EACCES);
      return reached;  // nothing there yet
    }
    if (!S_ISLNK(reached.Info.st_mode)) {
      reached.Exists = true;
      return reached;
    }
    if (hop == MaxLinks) ThrowCreate(path, ELOOP);
    // Only a link's folder is asked: a path without links costs nothing more.
    const std::string folder = FolderOf(reached.Path);
    bool shared = false;
    if (const int refusal = LinkRefusal(folder, reached.Info.st_uid, shared)) {
      ThrowCreate(path, refusal);
    }
    throughSharedFolder = throughSharedFolder || shared;
    std::string text;
    if (const int error = ReadLink(reached.Path, text)) ThrowCreate(path, error);
    reached.Path = text.front() == '/' ? text : folder + text;
    const std::string next = FolderOf(reached.Path);
    if (next != folder && !FolderLinksFollowable(next)) ThrowCreate(path);
  }
}

// Gives the temporary file fd old's owner and mode, each only where the file was not made with
// it (the umask, a default ACL, a folder's group, a user's own group).
void KeepOwnerAndMode(int fd, const struct stat& old) {
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  if ((!known || made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Giving a file away takes root, a group of one's own does not; else the writer keeps it.
    // (Owner before mode: a change of owner clears the set-user-id bits.)
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // A file system without modes (FAT) refuses; the file keeps the mode it has there.
  if (!known || (made.st_mode & 07777) != (old.st_mode & 07777)) ::fchmod(fd, old.st_mode & 07777);
}

// Writes into the file at target itself, as a plain create of an existing file does, but
// changes none of its bytes before the new ones are known to fit: within the file size limit,
// their room on the disk reserved first. A file system that cannot reserve (ext2, some network
// ones) gets the bytes past the old end first, and the rest over the blocks the file holds
// already; a file system that copies on write, or an old file with holes, may still run out of
// room there, and what reached the file then stays.
void WriteInPlace(const std::string& target, const std::string& path, const std::uint8_t* data,
                  std::size_t size) {
  // O_NONBLOCK: should the name have become a FIFO meanwhile, the open fails instead of hanging;
  // O_NOFOLLOW: nor is a link that took the file's place followed.
  TDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) ThrowCreate(path);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) ThrowCreate(path, 0);
  const auto old = static_cast<std::size_t>(info.st_size);
  // The file back to its old length after a failure that may have lengthened it.
  const auto fail = [&](int error) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd.Get(), info.st_size);
    ThrowWrite(error);
  };
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    ThrowWrite(EFBIG);
  }
  std::size_t head = size;  // the bytes written from the start, once room is made
  if (size > 0 && ::fallocate(fd.Get(), 0, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) fail(errno);
    if (size > old) {
      if (::lseek(fd.Get(), info.st_size, SEEK_SET) < 0 ||
          !WriteAll(fd.Get(), data + old, size - old)) {
        fail(errno);
      }
      if (::lseek(fd.Get(), 0, SEEK_SET) < 0) fail(errno);
      head = old;
    }
  }
  if (!WriteAll(fd.Get(), data, head)) ThrowWrite();
  if (size < old && ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) ThrowWrite();
  if (!fd.Close()) ThrowWrite();
}

// The temporary file of target (old describes it when exists), written whole with old's owner and
// mode, and closed; null, with nothing left, when the folder refuses it but the file exists: it
// may still be written in place.
std::unique_ptr<TFileInFlight> WriteTemporary(TTemporaryFiles& shared, const std::string& target,
                                              const std::string& path, bool exists,
                                              const struct stat& old, TFilePieces pieces) {
  // No fsync: a batch of sheets would wait on the disk for every frame, and the failures users
  // meet (full disk, quotas, rights) all show before the rename. A new file is made as any is
  // (0666 less the umask). A replaced file's new bytes are never open to more users than its
  // own: its bits where the temporary file gets its owner and group, else the owner's only.
  const std::string folder = FolderOf(target);
  const mode_t mode = !exists                                               ? 0666
                      : shared.MakesOwnedBy(folder, old.st_uid, old.st_gid) ? old.st_mode & 0777
                                                                            : old.st_mode & 0700;
  auto temp = std::make_unique<TFileInFlight>(shared, folder, NameOf(target), mode);
  if (temp->Fd() < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) return nullptr;
    ThrowCreate(path);
  }
  if (!WriteAll(temp->Fd(), pieces)) ThrowWrite();
  if (exists) KeepOwnerAndMode(temp->Fd(), old);
  // A late write error (a network file system) shows at the close.
  if (!temp->Close()) ThrowWrite();
  return temp;
}

// Gives temp the name of the file it replaces; false when the folder refuses but the file
// exists: a sticky folder refuses to replace another user's file, which this one may still
// write in place.
bool TakeTargetName(TFileInFlight& temp, const std::string& path, bool exists) {
  if (temp.TakeName()) return true;
  if (exists && (errno == EACCES || errno == EPERM)) return false;
  ThrowCreate(path);
}

// The bytes written to temp, read back for a file that has to take another road after all.
std::vector<std::uint8_t> ReadBack(const TFileInFlight& temp, const std::string& path) {
  TDescriptor fd(temp.OpenToRead());
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) ThrowCreate(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowCreate(path, n == 0 ? EIO : errno);
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The file writing to path reaches (FollowLinks), once it is known that it may be replaced.
TReached Reach(TTemporaryFiles& temporary, const std::string& path) {
  TReached target = FollowLinks(path);
  if (target.Exists) {
    // A folder, and as with the files read, a FIFO or a device (perhaps behind a link): never
    // written into, nor replaced by a regular file.
    if (!S_ISREG(target.Info.st_mode)) {
      ThrowCreate(path, S_ISDIR(target.Info.st_mode) ? EISDIR : 0);
    }
    // Only a file this process could open for writing is replaced (root's rights counting, as
    // open's do): a rename alone would ignore the file's own permission. The process's own file
    // with the owner's write bit needs no asking: what else refuses it (a read-only or
    // immutable file system or file) refuses the temporary file or the rename too.
    const bool ownWritable =
        temporary.IsProcessUser(target.Info.st_uid) && (target.Info.st_mode & S_IWUSR) != 0;
    if (!ownWritable && ::faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0) {
      ThrowCreate(path);
    }
  }
  return target;
}

}  // namespace

struct TFileReplacer::TStaged {
  std::string Path;                          // as passed
  TReached Target;                           // the file it replaces; unknown in a folder made now
  std::unique_ptr<TFileInFlight> Temporary;  // null: the bytes are written in place
  std::vector<std::uint8_t> InPlace;
};

TFileReplacer::TFileReplacer() = default;

TFileReplacer::TFileReplacer(const std::string& folder, TFolderKnown known)
    : checkedFolder_(folder.empty() || folder.back() == '/' ? folder : folder + '/'),
      checked_(known != TFolderKnown::Nothing),
      madeNow_(known == TFolderKnown::MadeNow) {}

TFileReplacer::~TFileReplacer() = default;

void TFileReplacer::CheckFolder(const std::string& path) {
  // The folder's own links asked once, for the first of its files.
  if (const std::string folder = FolderOf(path); !checked_ || folder != checkedFolder_) {
    if (!FolderLinksFollowable(folder)) ThrowCreate(path);
    checkedFolder_ = folder;
    checked_ = true;
    madeNow_ = false;
  }
}

// A new file's temporary file in a folder made just now, in which no name is looked up first.
std::unique_ptr<TFileInFlight> TFileReplacer::WriteNew(const std::string& path,
                                                       TFilePieces pieces) {
  auto temp = std::make_unique<TFileInFlight>(temporary_, checkedFolder_, NameOf(path), 0666);
  if (temp->Fd() < 0) ThrowCreate(path);
  if (!WriteAll(temp->Fd(), pieces)) ThrowWrite();
  if (!temp->Close()) ThrowWrite();
  return temp;
}

// Gives temp, written by WriteNew, its name where no file has taken it meanwhile; false, with
// nothing left, where one has, or where the file system cannot rename without replacing (then
// no other file of the folder tries).
bool TFileReplacer::TakeNewName(TFileInFlight& temp, const std::string& path) {
  if (temp.TakeName(RENAME_NOREPLACE)) return true;
  if (errno != EEXIST) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) ThrowCreate(path);
    madeNow_ = false;
  }
  return false;
}

void TFileReplacer::Replace(const std::string& path, TFilePieces pieces) {
  CheckFolder(path);
  if (madeNow_) {
    if (const auto temp = WriteNew(path, pieces); TakeNewName(*temp, path)) return;
  }
  const TReached target = Reach(temporary_, path);
  const auto temp =
      WriteTemporary(temporary_, target.Path, path, target.Exists, target.Info, pieces);
  if (!temp || !TakeTargetName(*temp, path, target.Exists)) {
    const std::vector<std::uint8_t> bytes = Joined(pieces);
    WriteInPlace(target.Path, path, bytes.data(), bytes.size());
  }
}

void TFileReplacer::Replace(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const iovec piece{const_cast<std::uint8_t*>(data), size};
  Replace(path, TFilePieces(&piece, 1));
}

void TFileReplacer::Stage(const std::string& path, TFilePieces pieces) {
  CheckFolder(path);
  TStaged staged{path, {}, nullptr, {}};
  if (madeNow_) {
    staged.Temporary = WriteNew(path, pieces);
  } else {
    staged.Target = Reach(temporary_, path);
    staged.Temporary = WriteTemporary(temporary_, staged.Target.Path, path, staged.Target.Exists,
                                      staged.Target.Info, pieces);
    if (!staged.Temporary) staged.InPlace = Joined(pieces);
  }
  staged_.push_back(std::move(staged));
}

void TFileReplacer::Commit() {
  // Whatever is not committed goes, a failure's rest included, as the staged files are dropped.
  std::vector<TStaged> staged = std::move(staged_);
  staged_.clear();
  for (TStaged& file : staged) {
    const bool isNew = file.Target.Path.empty();
    if (file.Temporary &&
        (isNew ? TakeNewName(*file.Temporary, file.Path)
               : TakeTargetName(*file.Temporary, file.Path, file.Target.Exists))) {
      continue;
    }
    // Another road after all: the name taken meanwhile, or the file to be written in place.
    if (file.Temporary) {
      file.InPlace = ReadBack(*file.Temporary, file.Path);
      file.Temporary.reset();
    }
    if (isNew) {
      Replace(file.Path, file.InPlace.data(), file.InPlace.size());
    } else {
      WriteInPlace(file.Target.Path, file.Path, file.InPlace.data(), file.InPlace.size());
    }
  }
}

void ReplaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size) {
  TFileReplacer().Replace(path, data, size);
}

bool WriteAll(int fd, TFilePieces pieces) {
  std::size_t first = 0, done = 0;  // pieces[first] is written up to done
  for (;;) {
    while (first < pieces.size() && done == pieces[first].iov_len) ++first, done = 0;
    if (first == pieces.size()) return true;
    // A piece begun goes on alone; whole pieces go together, as many as a call takes.
    const iovec& piece = pieces[first];
    const ssize_t n =
        done > 0
            ? ::write(fd, static_cast<const std::uint8_t*>(piece.iov_base) + done,
                      piece.iov_len - done)
            : ::writev(fd, pieces.data() + first,
                       static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a write that takes nothing: the medium is full
    if (n <= 0) return false;
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t step = std::min(left, pieces[first].iov_len - done);
      left -= step, done += step;
      if (done == pieces[first].iov_len) ++first, done = 0;
    }
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  const iovec piece{const_cast<std::uint8_t*>(data), size};
  return WriteAll(fd, TFilePieces(&piece, 1));
}

std::vector<std::uint8_t> Joined(TFilePieces pieces) {
  std::size_t size = 0;
  for (const iovec& piece : pieces) size += piece.iov_len;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  for (const iovec& piece : pieces) {
    const auto* begin = static_cast<const std::uint8_t*>(piece.iov_base);
    bytes.insert(bytes.end(), begin, begin + piece.iov_len);
  }
  return bytes;
}

bool FolderLinksFollowable(const std::string& folder) {
  // done: the part resolved so far, without links, empty or ending in "/"; rest: what is left.
  std::string done = !folder.empty() && folder.front() == '/' ? "/" : "";
  std::string rest = folder;
  int links = 0;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest.erase(0, slash == std::string::npos ? rest.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    std::string next = done + name;
    struct stat info {};
    if (name != ".." && ::lstat(next.c_str(), &info) != 0) {
      // A folder still to be made is no link; any other failure is the one its use would meet.
      return errno == ENOENT || errno == ENOTDIR;
    }
    if (name == ".." || !S_ISLNK(info.st_mode)) {
      done = std::move(next) + "/";
      continue;
    }
    if (++links > MaxLinks) {
      errno = ELOOP;
      return false;
    }
    bool shared = false;
    std::string text;
    int error = LinkRefusal(done, info.st_uid, shared);
    if (error == 0) error = ReadLink(next, text);
    if (error != 0) {
      errno = error;
      return false;
    }
    if (text.front() == '/') done = "/";
    rest = text + "/" + rest;
  }
  return true;
}
