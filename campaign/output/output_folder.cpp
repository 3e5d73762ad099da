#include "campaign/output/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "campaign/run/runner.h"

namespace jbmcheck::campaign {

namespace {

// The new report's folder and an old one on its way out are named after the
// output folder, so that a later campaign into it finds what a killed one
// left; the name is cut so that the suffix fits the longest name a folder
// takes.
constexpr const char* kSiblingInfix = ".jbmcheck-campaign-";
constexpr std::size_t kSiblingNameBytes = 200;
constexpr std::size_t kSiblingRandomBytes = 6;  // mkdtemp's XXXXXX
// Where the file system cannot exchange two folders, the old report is
// renamed aside under this name (after the infix, before the random part)
// while the new one takes its place: a whole report, the one a campaign
// killed between the two renames leaves, and which the next one puts back.
constexpr const char* kBackupInfix = "backup-";

// The folders of copies a campaign's outputs hold, and how their files' names
// end after the position's digits (report_copies.h, html_report.h,
// comparison_page.h); at least six digits. `earlier`: how they ended in a
// report of a version before its copies were compressed, which a campaign
// may replace.
// `shared`: the files of other names the folder holds, which its copies
// share (the condition pages' style and script).
struct CopyFolder {
  const char* name;
  const char* suffix;
  const char* earlier;
  std::span<const char* const> shared;
};
constexpr CopyFolder kCopyFolders[] = {{"plots", ".csv.gz", ".csv", {}},
                                       {"diagnostics", ".json.gz", ".json", {}},
                                       {"conditions", ".html", ".html", kConditionSharedNames},
                                       {"pairs", ".html", ".html", {}}};
constexpr std::size_t kCopyDigits = 6;

// CAP_FOWNER, which lets a process rename in a sticky folder what is not its.
constexpr int kCapabilityFowner = 3;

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

// A folder of the campaign's (a fresh report, an old one on its way out)
// removed with its marker last, so that a campaign killed while it removes
// one leaves a folder that its marker still shows to be the campaign's, which
// the next one removes (removeStaleSiblings), not one that looks like
// someone else's and stays.
void removeMarkedTree(const std::string& path) {
  std::vector<std::string> names;
  if (namesIn(path, names)) {
    for (const std::string& name : names) {
      if (name != kReportMarkerName) removeTree(path + "/" + name);
    }
  }
  unlink((path + "/" + kReportMarkerName).c_str());
  rmdir(path.c_str());
}

bool isTemporary(const std::string& name) { return name.rfind(kReportTemporaryPrefix, 0) == 0; }

bool isCopyName(const std::string& name, const char* suffix) {
  const std::string_view end = suffix;
  if (name.size() < kCopyDigits + end.size() ||
      name.compare(name.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  return std::all_of(name.begin(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name`, at the top of a folder of `contents`, is what such a folder
// holds there, to its last file; when not, `foreign` is the first entry that
// is not, relative to the folder ("plots/notes.txt"). A symlink of a known
// name is known: removing the folder removes the link, not what it names.
bool knownEntry(const std::string& folder, const std::string& name, const OutputContents& contents,
                std::string& foreign) {
  if (std::find_if(contents.names.begin(), contents.names.end(),
                   [&](const char* known) { return name == known; }) == contents.names.end()) {
    foreign = name;
    return false;
  }
  struct stat found {};
  const std::string path = folder + "/" + name;
  if (lstat(path.c_str(), &found) != 0 || S_ISLNK(found.st_mode)) return true;
  const auto* copies = std::find_if(std::begin(kCopyFolders), std::end(kCopyFolders),
                                    [&](const CopyFolder& f) { return name == f.name; });
  if (copies == std::end(kCopyFolders)) {
    if (S_ISREG(found.st_mode)) return true;
    foreign = name;
    return false;
  }
  std::vector<std::string> names;
  if (!S_ISDIR(found.st_mode) || !namesIn(path, names)) {
    foreign = name;
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& copy : names) {
    struct stat entry {};
    const std::string at = path + "/" + copy;
    const bool file =
        lstat(at.c_str(), &entry) != 0 || S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode);
    const bool shared =
        std::find_if(copies->shared.begin(), copies->shared.end(),
                     [&](const char* known) { return copy == known; }) != copies->shared.end();
    if (!file || (!isTemporary(copy) && !shared && !isCopyName(copy, copies->suffix) &&
                  !isCopyName(copy, copies->earlier))) {
      foreign = name + "/" + copy;
      return false;
    }
  }
  return true;
}

// Whether the ids of the process's user namespace include `id`, by the map
// file `mapFile` (/proc/self/uid_map): an id the namespace does not map is
// seen as the overflow id, and no capability covers its files. True when the
// map cannot be read.
bool mapped(const char* mapFile, unsigned long id) {
  std::ifstream map(mapFile);
  if (!map) return true;
  unsigned long inside = 0;
  unsigned long outside = 0;
  unsigned long count = 0;
  while (map >> inside >> outside >> count) {
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

// Whether the process has CAP_FOWNER over a file of `owner` and `group`: in
// its effective set, and the ids mapped in its user namespace. Without
// /proc, root is taken to have it.
bool mayRenameAnyOf(uid_t owner, gid_t group) {
  std::ifstream status("/proc/self/status");
  std::string line;
  bool known = false;
  bool capable = false;
  while (std::getline(status, line)) {
    constexpr std::string_view kEffective = "CapEff:";
    if (line.rfind(kEffective, 0) != 0) continue;
    unsigned long long set = 0;
    std::istringstream(line.substr(kEffective.size())) >> std::hex >> set;
    known = true;
    capable = ((set >> kCapabilityFowner) & 1U) != 0;
  }
  if (!known) return geteuid() == 0;
  return capable && mapped("/proc/self/uid_map", owner) && mapped("/proc/self/gid_map", group);
}

// The marker of the folder `folder`, opened when it is a file (not a
// symlink), or -1.
int openMarker(const std::string& folder, int flags) {
  const std::string marker = folder + "/" + kReportMarkerName;
  const int fd = ::open(marker.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat found {};
  if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Gives `path` (not followed through a symlink) the owner and group; false
// when it may not.
bool chownEntry(const std::string& path, uid_t owner, gid_t group) {
  return fchownat(AT_FDCWD, path.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool renameAllowed(const struct stat& parent, const struct stat& folder, uid_t user,
                   bool mayRenameAny, std::string& reason) {
  if ((parent.st_mode & S_ISVTX) == 0 || user == folder.st_uid || user == parent.st_uid ||
      mayRenameAny) {
    return true;
  }
  reason =
      "the folder above it is sticky and neither is this user's, so that the new report could "
      "not take its place (name a folder of your own)";
  return false;
}

ReportReadLock::~ReportReadLock() {
  if (fd_ >= 0) close(fd_);
}

// As OutputFolder::lock: the marker opened may have gone with its folder by
// the time the lock is granted, when a campaign just put a report in place.
bool ReportReadLock::lock(const std::string& folder, std::string& reason) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = openMarker(folder, O_RDONLY);
    if (fd < 0) return true;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      const int lockError = errno;
      close(fd);
      reason = lockError == EWOULDBLOCK ? "a campaign or merge is writing into it"
                                        : "cannot lock it: " + systemReason(lockError);
      return false;
    }
    struct stat locked {};
    struct stat named {};
    const std::string marker = folder + "/" + kReportMarkerName;
    if (fstat(fd, &locked) == 0 && lstat(marker.c_str(), &named) == 0 && sameFile(locked, named)) {
      fd_ = fd;
      return true;
    }
    close(fd);
  }
  reason = "it changed while it was being locked";
  return false;
}

OutputFolder::~OutputFolder() { release(); }

void OutputFolder::release() {
  if (!placed_) {
    if (!newPath_.empty()) removeMarkedTree(newPath_);
    // While the lock is still held, so that no other campaign takes the
    // marker that is about to go.
    if (madeMarker_) unlink((path_ + "/" + kReportMarkerName).c_str());
    if (madeFolder_) rmdir(path_.c_str());
  }
  newPath_.clear();
  madeMarker_ = false;
  madeFolder_ = false;
  if (newLockFd_ >= 0) close(newLockFd_);
  if (newFolderFd_ >= 0) close(newFolderFd_);
  if (lockFd_ >= 0) close(lockFd_);
  newLockFd_ = -1;
  newFolderFd_ = -1;
  lockFd_ = -1;
}

std::string OutputFolder::restoredWarning() const {
  if (restoredFrom_.empty()) return "";
  return "output folder " + shown_ +
         " was missing: the old report that a campaign killed while "
         "it replaced the folder set aside (" +
         restoredFrom_ + ") was put back first";
}

bool OutputFolder::refuse(const std::string& reason, std::string& error) {
  error = "output folder " + shown_ + ": " + reason;
  release();
  return false;
}

bool OutputFolder::open(const std::string& path, bool force, const std::vector<std::string>& inputs,
                        std::string& error, const OutputContents& contents) {
  shown_ = path;
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0 && errno == ENOENT) {
    restoreBackup(path);
  }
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
  if (!lock(reason) || !holdsNoInput(inputs, reason) || !holdsOnly(contents, force, reason)) {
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
  if (!mayBeRenamed(reason)) return refuse(reason, error);
  removeStaleSiblings();
  if (!makeNewReport(reason)) return refuse(reason, error);
  return true;
}

// The path given is missing. Between the two renames of putInPlace on a file
// system without the exchange, the old report is aside as a backup, its
// marker locked by its campaign; one whose marker no one holds was left by a
// campaign killed there, and is the last whole report of the folder: it is
// put back before anything else, so that nothing removes it.
void OutputFolder::restoreBackup(const std::string& path) {
  std::string given = path;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  const std::size_t slash = given.rfind('/');
  const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  const std::string above =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : given.substr(0, slash));
  if (name.empty() || name == "." || name == "..") return;
  char* real = realpath(above.c_str(), nullptr);
  if (real == nullptr) return;
  const std::string parent = real;
  std::free(real);
  std::string prefix(1, '.');
  prefix.append(name, 0, kSiblingNameBytes);
  prefix.append(kSiblingInfix).append(kBackupInfix);
  std::vector<std::string> names;
  if (!namesIn(parent, names)) return;
  std::sort(names.begin(), names.end());
  for (const std::string& sibling : names) {
    if (sibling.size() != prefix.size() + kSiblingRandomBytes || sibling.rfind(prefix, 0) != 0) {
      continue;
    }
    const std::string backup = (parent == "/" ? "" : parent) + "/" + sibling;
    struct stat found {};
    if (lstat(backup.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) continue;
    const int fd = openMarker(backup, O_RDONLY);
    if (fd < 0) continue;
    // Held while it moves, so that no other campaign takes it meanwhile; a
    // second campaign that found the path missing too finds it gone.
    const bool taken = lockedAlone(fd);
    const std::string target = (parent == "/" ? "" : parent) + "/" + name;
    bool moved = false;
    if (taken) {
      moved = renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
      if (!moved && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        struct stat there {};
        moved = lstat(target.c_str(), &there) != 0 && errno == ENOENT &&
                std::rename(backup.c_str(), target.c_str()) == 0;
      }
    }
    close(fd);
    if (moved) {
      restoredFrom_ = sibling;
      syncFolder(parent);
      return;
    }
  }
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
      owner_ = folder.st_uid;
      group_ = folder.st_gid;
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
// folder holds nothing but what a report holds, to its last file: a file put
// into plots/ by hand would go with the folder.
bool OutputFolder::holdsOnly(const OutputContents& contents, bool force,
                             std::string& reason) const {
  std::vector<std::string> names;
  if (!namesIn(path_, names)) {
    reason = "cannot read it: " + systemReason(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  std::size_t signatureFiles = 0;
  std::string first;    // the first name, when nothing is foreign
  std::string foreign;  // the first entry such a folder does not hold
  for (const std::string& name : names) {
    if (name == kReportMarkerName || isTemporary(name)) continue;
    if (first.empty()) first = name;
    if (force) continue;
    std::string unknown;
    if (!knownEntry(path_, name, contents, unknown)) {
      if (foreign.empty()) foreign = unknown;
      continue;
    }
    for (const char* file : contents.signature) signatureFiles += name == file;
  }
  if (first.empty() || force) return true;
  if (foreign.empty() && (!madeMarker_ || signatureFiles == contents.signature.size())) {
    return true;
  }
  reason = std::string("it holds files that are not ") + contents.what + " ('" +
           (foreign.empty() ? first : foreign) + "'); --force replaces them with the " +
           contents.noun + ", deleting them";
  return false;
}

// The new report takes the folder's place by a rename of the folder, which
// the kernel refuses in a sticky folder to one who owns neither, and for an
// immutable or append-only folder or in an append-only one: refused before
// any run rather than after the last.
bool OutputFolder::mayBeRenamed(std::string& reason) const {
  struct stat parent {};
  struct stat folder {};
  if (stat(parentPath_.c_str(), &parent) != 0 || stat(path_.c_str(), &folder) != 0) return true;
  if (!renameAllowed(parent, folder, geteuid(), mayRenameAnyOf(folder.st_uid, folder.st_gid),
                     reason)) {
    return false;
  }
  const auto flagged = [](const std::string& path, std::uint64_t attributes) {
    struct statx found {};
    return statx(AT_FDCWD, path.c_str(), 0, 0, &found) == 0 &&
           (found.stx_attributes_mask & found.stx_attributes & attributes) != 0;
  };
  if (flagged(path_, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND) ||
      flagged(parentPath_, STATX_ATTR_APPEND)) {
    reason =
        "it or the folder above it is immutable or append-only, so that the new report could "
        "not take its place";
    return false;
  }
  return true;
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

std::string OutputFolder::backupTemplate() const {
  return parentPath_ + "/" + siblingPrefix() + kBackupInfix + "XXXXXX";
}

// Called with the folder locked: only the campaign that holds the lock makes
// folders beside it, so one whose marker is not locked was left by a campaign
// that ended before it could remove it. Only what carries the marker is the
// campaign's: a folder of a name alike without it is someone's, and stays
// (but for an empty one, which a campaign killed before it made the marker
// leaves, and whose removal loses nothing). A backup is stale too here: the
// folder holds a report.
void OutputFolder::removeStaleSiblings() const {
  const std::string prefix = siblingPrefix();
  const std::string backup = prefix + kBackupInfix;
  std::vector<std::string> names;
  if (!namesIn(parentPath_, names)) return;
  for (const std::string& name : names) {
    const bool left = name.size() == prefix.size() + kSiblingRandomBytes;
    const bool aside = name.size() == backup.size() + kSiblingRandomBytes;
    if (!(left && name.rfind(prefix, 0) == 0) && !(aside && name.rfind(backup, 0) == 0)) continue;
    const std::string sibling = parentPath_ + "/" + name;
    struct stat found {};
    if (lstat(sibling.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) continue;
    if (rmdir(sibling.c_str()) == 0) continue;
    const int fd = openMarker(sibling, O_RDONLY);
    if (fd < 0) continue;
    if (lockedAlone(fd)) removeMarkedTree(sibling);
    close(fd);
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
  // Opened before any file of the report is written: its file system's
  // errors of writing back from then on are those its flush reports
  // (putInPlace).
  newFolderFd_ = ::open(newPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (newFolderFd_ < 0) {
    reason = "cannot open the folder made beside it for the new report: " + systemReason(errno);
    return false;
  }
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

// The new report is the campaign's own, made by it, and is not yet seen by
// anyone (mkdtemp made it for its owner alone): its files are given the old
// folder's owner and group, so that the owner of the folder may still remove
// and rewrite what is in it. Where the process may not give the owner (it
// is not root), the group alone, where it may (it is a member); else none.
void OutputFolder::giveOwner() const {
  struct stat made {};
  if (stat(newPath_.c_str(), &made) != 0 || (made.st_uid == owner_ && made.st_gid == group_)) {
    return;
  }
  uid_t owner = owner_;
  if (!chownEntry(newPath_, owner, group_)) {
    owner = static_cast<uid_t>(-1);
    if (made.st_gid == group_ || !chownEntry(newPath_, owner, group_)) return;
  }
  std::vector<std::string> names;
  namesIn(newPath_, names);
  for (const std::string& name : names) {
    const std::string entry = newPath_ + "/" + name;
    chownEntry(entry, owner, group_);
    std::vector<std::string> inside;
    struct stat found {};
    if (lstat(entry.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) continue;
    namesIn(entry, inside);
    for (const std::string& file : inside) chownEntry(entry + "/" + file, owner, group_);
  }
}

bool OutputFolder::putInPlace(std::string& error) {
  // A signal noted while the report was written ends the campaign with the
  // old report in place and the fresh folder removed.
  if (interrupted()) {
    error = "interrupted";
    return false;
  }
  // The report is seen with the folder's permissions (mkdtemp makes it for
  // its owner alone).
  giveOwner();
  if (chmod(newPath_.c_str(), mode_) != 0) {
    error = shown_ + ": " + systemReason(errno);
    return false;
  }
  // The one durability point of the report: its files were written without
  // a flush each, and the file system they are on is flushed once, which
  // makes every file and folder of the report durable (with whatever else is
  // waiting to be written there) before the report takes the folder's
  // place, so that after a crash the path holds the old report or the whole
  // new one. A flush per file waited for the disk once per file, which cost
  // more than the checker's runs (bench/README.md); flushing the files
  // together at the end costs several times this one. Since Linux 5.8 it
  // also reports an error of writing back any file of the report (since
  // newFolderFd_ was opened).
  if (syncfs(newFolderFd_) != 0) {
    error = shown_ + ": the new report could not be flushed to disk: " + systemReason(errno);
    return false;
  }
  // A signal that came during the flush still keeps the old report.
  if (interrupted()) {
    error = "interrupted";
    return false;
  }
  std::string old = newPath_;
  if (renameat2(AT_FDCWD, newPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      error = shown_ + ": " + systemReason(errno);
      return false;
    }
    // No exchange on this file system: the old folder goes aside as a
    // backup, over an empty folder of its name, then the new one takes its
    // place. Killed in between, the next campaign into the path puts the
    // backup back (restoreBackup).
    old = backupTemplate();
    if (mkdtemp(old.data()) == nullptr || std::rename(path_.c_str(), old.c_str()) != 0) {
      error = shown_ + ": " + systemReason(errno);
      rmdir(old.c_str());
      return false;
    }
    syncFolder(parentPath_);
    if (std::rename(newPath_.c_str(), path_.c_str()) != 0) {
      error = shown_ + ": " + systemReason(errno);
      std::rename(old.c_str(), path_.c_str());
      return false;
    }
    // No longer the last whole report: it is renamed to the name of a
    // leftover before its removal begins, so that a campaign killed while it
    // removes it leaves no half a report that a later one would put back.
    syncFolder(parentPath_);
    std::string leftover = siblingTemplate();
    if (mkdtemp(leftover.data()) != nullptr) {
      if (std::rename(old.c_str(), leftover.c_str()) == 0) {
        old = leftover;
      } else {
        rmdir(leftover.c_str());
      }
    }
  }
  placed_ = true;
  removeMarkedTree(old);
  syncFolder(parentPath_);
  return true;
}

}  // namespace jbmcheck::campaign
