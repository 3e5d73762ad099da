#include "campaign/output/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <unordered_map>

#include "campaign/output/report_files.h"

namespace jbmcheck::campaign {

namespace {

// The new report's folder and an old one on its way out are named after the
// output folder, so that a later campaign into it finds what a killed one
// left; the name is cut so that the suffix fits the longest name a folder
// takes.
constexpr const char* kSiblingInfix = ".jbmcheck-campaign-";
constexpr std::size_t kSiblingNameBytes = 200;
constexpr std::size_t kSiblingRandomBytes = 6;  // mkdtemp's XXXXXX

// A folder swapped under a campaign between its open and its lock (by the
// campaign that held it, putting its report in place) is tried again; more
// than a few times in a row means something else keeps changing it.
constexpr int kLockAttempts = 16;

// A report's id: 16 random bytes in hexadecimal. Where the kernel gives no
// random bytes, the time in nanoseconds and the process id, which no other
// report written on the machine has either.
std::string newReportId() {
  constexpr std::size_t kIdBytes = 16;
  unsigned char bytes[kIdBytes] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto nanoseconds = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                             static_cast<unsigned long long>(now.tv_nsec);
    const auto pid = static_cast<unsigned long long>(getpid());
    for (std::size_t k = 0; k < 8; ++k) {
      bytes[k] = static_cast<unsigned char>(nanoseconds >> (8 * k));
      bytes[8 + k] = static_cast<unsigned char>(pid >> (8 * k));
    }
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0F];
  }
  return id;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string systemReason(int error) { return std::strerror(error); }

// True when `fd` holds an exclusive lock that no other process holds.
bool lockedAlone(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A mount point cannot be renamed. Its file system may be that of the folder
// above it (a bind mount), so that the device alone does not tell, where the
// kernel is too old to say.
bool isMountPoint(const std::string& path, dev_t device, dev_t parentDevice) {
  struct statx found {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &found) == 0 &&
      (found.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  return device != parentDevice;
}

void syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The names in a folder, "." and ".." left out; false when it cannot be read.
bool namesIn(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

OutputFolder::~OutputFolder() { release(); }

void OutputFolder::release() {
  if (!placed_) {
    if (!newPath_.empty()) removeTree(newPath_);
    // While the lock is still held, so that no other campaign takes the
    // marker that is about to go.
    if (madeMarker_) unlink((path_ + "/" + kReportMarkerName).c_str());
    if (madeFolder_) rmdir(path_.c_str());
  }
  newPath_.clear();
  madeMarker_ = false;
  madeFolder_ = false;
  if (newLockFd_ >= 0) close(newLockFd_);
  if (lockFd_ >= 0) close(lockFd_);
  newLockFd_ = -1;
  lockFd_ = -1;
}

bool OutputFolder::refuse(const std::string& reason, std::string& error) {
  error = "output folder " + shown_ + ": " + reason;
  release();
  return false;
}

bool OutputFolder::open(const std::string& path, bool force, const std::vector<std::string>& inputs,
                        std::string& error) {
  shown_ = path;
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) {
    // A missing folder above it is made too; a file there fails the making.
    if (errno != ENOENT && errno != ENOTDIR) return refuse(systemReason(errno), error);
    std::error_code made;
    madeFolder_ = std::filesystem::create_directories(path, made);
    if (made) return refuse("cannot make it: " + made.message(), error);
  } else if (S_ISLNK(found.st_mode) && stat(path.c_str(), &found) != 0) {
    return refuse(errno == ENOENT ? "a symlink to nothing" : "a symlink: " + systemReason(errno),
                  error);
  }
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return refuse(systemReason(errno), error);
  path_ = real;
  std::free(real);
  struct stat folder {};
  if (stat(path_.c_str(), &folder) != 0) return refuse(systemReason(errno), error);
  if (!S_ISDIR(folder.st_mode)) return refuse("not a folder", error);
  const std::size_t slash = path_.rfind('/');
  name_ = path_.substr(slash + 1);
  parentPath_ = slash == 0 ? "/" : path_.substr(0, slash);
  if (name_.empty()) return refuse("the root folder cannot be replaced by a report", error);

  std::string reason;
  if (!lock(reason) || !holdsNoInput(inputs, reason) || !holdsOnlyAReport(force, reason)) {
    return refuse(reason, error);
  }
  struct stat parent {};
  if (stat(parentPath_.c_str(), &parent) != 0) return refuse(systemReason(errno), error);
  if (isMountPoint(path_, device_, parent.st_dev)) {
    return refuse(
        "a mount point: the new report is made beside the folder and cannot take its place "
        "(name a folder inside it)",
        error);
  }
  removeStaleSiblings();
  if (!makeNewReport(reason)) return refuse(reason, error);
  return true;
}

// Locks the folder's marker, made when missing. The marker a campaign opened
// may have gone with its folder by the time the lock is granted, when the
// campaign that held it just put its report in place: the lock then holds
// only when the marker is still the one in the folder.
bool OutputFolder::lock(std::string& reason) {
  const std::string marker = path_ + "/" + kReportMarkerName;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    bool made = true;
    int fd = ::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = ::open(marker.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == EISDIR) {
        reason = std::string("its ") + kReportMarkerName + " is not a file";
      } else {
        reason = "cannot write into it: " + systemReason(errno);
      }
      return false;
    }
    if (!lockedAlone(fd)) {
      const int lockError = errno;
      close(fd);
      reason = lockError == EWOULDBLOCK ? "another campaign is writing into it"
                                        : "cannot lock it: " + systemReason(lockError);
      return false;
    }
    struct stat locked {};
    struct stat named {};
    if (fstat(fd, &locked) == 0 && lstat(marker.c_str(), &named) == 0 && sameFile(locked, named)) {
      struct stat folder {};
      if (stat(path_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        close(fd);
        reason = "not a folder";
        return false;
      }
      // The old report is removed from the folder once the new one has
      // taken its place: one that cannot be removed would stay beside it.
      if (access(path_.c_str(), W_OK | X_OK) != 0) {
        const int accessError = errno;
        close(fd);
        reason = "cannot write into it: " + systemReason(accessError);
        return false;
      }
      lockFd_ = fd;
      madeMarker_ = made;
      device_ = folder.st_dev;
      inode_ = folder.st_ino;
      mode_ = folder.st_mode & 07777;
      return true;
    }
    close(fd);
  }
  reason = "it changed while it was being locked";
  return false;
}

// Each input's folders, from the input up to the root, compared with the
// output folder; a folder seen for one input is not looked at again.
bool OutputFolder::holdsNoInput(const std::vector<std::string>& inputs, std::string& reason) const {
  std::unordered_map<std::string, bool> inFolder;  // by absolute path
  const auto lies = [&](const std::string& input) {
    char* real = realpath(input.c_str(), nullptr);
    if (real == nullptr) return false;
    std::string at = real;
    std::free(real);
    std::vector<std::string> seen;
    bool inside = false;
    for (;;) {
      const auto known = inFolder.find(at);
      if (known != inFolder.end()) {
        inside = known->second;
        break;
      }
      seen.push_back(at);
      struct stat file {};
      if (stat(at.c_str(), &file) == 0 && file.st_dev == device_ && file.st_ino == inode_) {
        inside = true;
        break;
      }
      if (at == "/") break;
      const std::size_t slash = at.rfind('/');
      at = slash == 0 ? "/" : at.substr(0, slash);
    }
    for (const std::string& folder : seen) inFolder[folder] = inside;
    return inside;
  };
  if (lies(".")) {
    reason = "it is or holds the current folder, which the new report would replace";
    return false;
  }
  for (const std::string& input : inputs) {
    if (lies(input)) {
      reason = "it holds an input of the campaign, which the new report would replace: " + input;
      return false;
    }
  }
  return true;
}

// A report is recognised by its marker, which every report has, or, written
// by an earlier version without one, by its three files; in both cases the
// folder holds nothing but what a report holds.
bool OutputFolder::holdsOnlyAReport(bool force, std::string& reason) const {
  std::vector<std::string> names;
  if (!namesIn(path_, names)) {
    reason = "cannot read it: " + systemReason(errno);
    return false;
  }
  std::size_t reportFiles = 0;
  std::string first;  // the first name a report has not, else the first name
  bool onlyReportNames = true;
  for (const std::string& name : names) {
    if (name == kReportMarkerName || name.rfind(kReportTemporaryPrefix, 0) == 0) continue;
    bool known = false;
    for (const char* reportName : kReportEntryNames) known = known || name == reportName;
    for (const char* fileName : kReportFileNames) reportFiles += name == fileName;
    if (first.empty() || (onlyReportNames && !known)) first = name;
    onlyReportNames = onlyReportNames && known;
  }
  if (first.empty() || force) return true;
  if (onlyReportNames && (!madeMarker_ || reportFiles == std::size(kReportFileNames))) return true;
  reason = "it holds files that are not a campaign's report ('" + first +
           "'); --force replaces them with the report, deleting them";
  return false;
}

std::string OutputFolder::siblingPrefix() const {
  // Appended, not added to the literal: g++ 12 warns of an overlap
  // (-Wrestrict) that cannot happen when a string is added to ".".
  std::string prefix(1, '.');
  prefix.append(name_, 0, kSiblingNameBytes);
  return prefix.append(kSiblingInfix);
}

std::string OutputFolder::siblingTemplate() const {
  return parentPath_ + "/" + siblingPrefix() + "XXXXXX";
}

// Called with the folder locked: only the campaign that holds the lock makes
// folders beside it, so one whose marker is not locked was left by a campaign
// that ended before it could remove it.
void OutputFolder::removeStaleSiblings() const {
  const std::string prefix = siblingPrefix();
  std::vector<std::string> names;
  if (!namesIn(parentPath_, names)) return;
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + kSiblingRandomBytes || name.rfind(prefix, 0) != 0) continue;
    const std::string sibling = parentPath_ + "/" + name;
    struct stat found {};
    if (lstat(sibling.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) continue;
    const std::string marker = sibling + "/" + kReportMarkerName;
    const int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || lockedAlone(fd)) removeTree(sibling);
    if (fd >= 0) close(fd);
  }
}

bool OutputFolder::makeNewReport(std::string& reason) {
  std::string path = siblingTemplate();
  if (mkdtemp(path.data()) == nullptr) {
    reason = "cannot make a folder beside it for the new report: " + systemReason(errno) +
             " (name a folder inside it)";
    return false;
  }
  newPath_ = path;
  const std::string marker = newPath_ + "/" + kReportMarkerName;
  newLockFd_ = ::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (newLockFd_ < 0 || !lockedAlone(newLockFd_)) {
    reason = "cannot make the new report's marker: " + systemReason(errno);
    return false;
  }
  // The marker gives the report's id, as every file of the report that can
  // hold one does.
  reportId_ = newReportId();
  const std::string line = reportId_ + "\n";
  if (write(newLockFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    reason = "cannot write the new report's marker: " + systemReason(errno);
    return false;
  }
  return true;
}

bool OutputFolder::putInPlace(std::string& error) {
  // The report is complete on disk before it takes the folder's place, and
  // is seen with the folder's permissions (mkdtemp makes it for its owner
  // alone).
  std::vector<std::string> names;
  namesIn(newPath_, names);
  for (const std::string& name : names) {
    struct stat found {};
    const std::string entry = newPath_ + "/" + name;
    if (lstat(entry.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) syncFolder(entry);
  }
  if (chmod(newPath_.c_str(), mode_) != 0) {
    error = shown_ + ": " + systemReason(errno);
    return false;
  }
  syncFolder(newPath_);
  std::string old = newPath_;
  if (renameat2(AT_FDCWD, newPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      error = shown_ + ": " + systemReason(errno);
      return false;
    }
    // No exchange on this file system: the old folder goes aside, over an
    // empty folder of the name a later campaign cleans up, then the new one
    // takes its place.
    old = siblingTemplate();
    if (mkdtemp(old.data()) == nullptr || std::rename(path_.c_str(), old.c_str()) != 0) {
      error = shown_ + ": " + systemReason(errno);
      rmdir(old.c_str());
      return false;
    }
    if (std::rename(newPath_.c_str(), path_.c_str()) != 0) {
      error = shown_ + ": " + systemReason(errno);
      std::rename(old.c_str(), path_.c_str());
      return false;
    }
  }
  placed_ = true;
  removeTree(old);
  syncFolder(parentPath_);
  return true;
}

}  // namespace jbmcheck::campaign
