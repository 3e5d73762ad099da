#include "report/replace_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>

namespace jbmcheck {

namespace {

// Temporaries open at once: a file is flushed to disk after the next ones
// are written, so that the disk works on them while the run goes on, but a
// report of thousands of files must not run out of file descriptors.
constexpr std::size_t kOpenTemporaries = 16;

// The temporaries that exist at this moment, for the signal handler: an
// interrupted run removes them before it ends. An entry changes only while
// the signals are blocked; the list is set before the handler is installed
// and cleared after it is gone.
const char* volatile* volatile gTemporaries = nullptr;
volatile std::size_t gTemporaryCount = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporariesAndResignal(int signalNumber) {
  const char* volatile* const temporaries = gTemporaries;
  const std::size_t count = gTemporaryCount;
  for (std::size_t i = 0; i < count; ++i) {
    const char* const temporary = temporaries[i];
    if (temporary != nullptr) unlink(temporary);
  }
  // The handler was installed to run once: the signal raised again takes its
  // usual action as soon as the handler returns.
  raise(signalNumber);
}

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kCleanupSignals) sigaddset(&set, signalNumber);
  return set;
}

// While the files are written: SIGINT, SIGTERM and SIGHUP, where they would
// end the run, remove the temporaries and then end it as they would have; a
// signal the caller ignores stays ignored, and one it handles (the campaign
// notes an interrupt and stops at the next condition) is left to its handler,
// so the files are then written to the end. SIGXFSZ is ignored, so that a
// file size limit fails the write like a full disk, with the old files kept,
// instead of killing the run with a partial temporary. Restores the previous
// handling when it goes.
class SignalCleanup {
 public:
  SignalCleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporariesAndResignal;
    cleanup.sa_mask = cleanupSignalSet();
    cleanup.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], nullptr, &saved_[i]);
      if ((saved_[i].sa_flags & SA_SIGINFO) == 0 && saved_[i].sa_handler == SIG_DFL) {
        sigaction(kCleanupSignals[i], &cleanup, nullptr);
      }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  }
  ~SignalCleanup() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    }
    sigaction(SIGXFSZ, &savedFileSize_, nullptr);
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

 private:
  struct sigaction saved_[std::size(kCleanupSignals)]{};
  struct sigaction savedFileSize_ {};
};

// Holds the cleanup signals back for a section in which the list of
// temporaries and the files on disk change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// How the old file of a name was kept while the new files were put in place.
enum class Kept {
  nothing,     // there was none (or a folder, which the rename refuses)
  linked,      // a second link: the name never goes missing
  movedAside,  // renamed, where the file system has no hard links
};

// One file on its way.
struct Pending {
  std::string temporary;  // empty while no temporary exists
  int fd = -1;            // the temporary, open until it is flushed to disk
  Kept kept = Kept::nothing;
  std::string backup;  // the old file's second name, when kept
};

// The files of one call and what exists of them.
class Replacement {
 public:
  Replacement(const std::vector<NewFile>& files, const std::string& temporaryPrefix,
              ReplaceFailure& failure)
      : files_(files),
        temporaryPrefix_(temporaryPrefix),
        failure_(failure),
        pending_(files.size()),
        temporaries_(std::make_unique<const char* volatile[]>(files.size())) {
    // mkstemp creates a file for its owner only; a new file gets the
    // permissions of any file the user creates.
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
    gTemporaries = temporaries_.get();
    gTemporaryCount = files.size();
  }
  ~Replacement() {
    removeTemporaries();
    gTemporaryCount = 0;
    gTemporaries = nullptr;
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Writes every file to its temporary and flushes it to disk.
  bool writeAll() {
    std::size_t flushed = 0;  // the files before it are on disk and closed
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (i - flushed == kOpenTemporaries && !flushTemporary(flushed++)) return false;
      if (!writeTemporary(i)) return false;
    }
    while (flushed < files_.size()) {
      if (!flushTemporary(flushed++)) return false;
    }
    return true;
  }

  // Renames every temporary into place. When one cannot be, puts every old
  // file back, so that no new file stands beside old ones.
  bool putAllInPlace() {
    const SignalsHeld held;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      Pending& file = pending_[i];
      if (!keepOldFile(i) || std::rename(file.temporary.c_str(), files_[i].name.c_str()) != 0) {
        fail(i, ReplaceStep::putInPlace, errno);
        putOldFilesBack(i);
        return false;
      }
      temporaries_[i] = nullptr;
      file.temporary.clear();
    }
    for (const Pending& file : pending_) {
      if (file.kept != Kept::nothing) unlink(file.backup.c_str());
    }
    return true;
  }

  // Closes and removes every temporary that is left.
  void removeTemporaries() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      Pending& file = pending_[i];
      if (file.fd >= 0) close(file.fd);
      file.fd = -1;
      if (file.temporary.empty()) continue;
      const SignalsHeld held;
      unlink(file.temporary.c_str());
      temporaries_[i] = nullptr;
      file.temporary.clear();
    }
  }

 private:
  bool fail(std::size_t file, ReplaceStep step, int error) {
    failure_ = {file, step, error};
    return false;
  }

  // Writes the file's content in full to a new temporary beside it, left
  // open, and starts its write to disk. A temporary made before a failure is
  // left to removeTemporaries.
  bool writeTemporary(std::size_t i) {
    const std::string& name = files_[i].name;
    Pending& file = pending_[i];
    // A short name of its own in the same folder: the rename must not cross
    // file systems, and a name of the file's length plus a suffix could
    // exceed the longest name the folder takes.
    const std::size_t slash = name.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) +
        temporaryPrefix_ + "XXXXXX";
    int error = 0;
    {
      const SignalsHeld held;
      file.fd = mkstemp(temporary.data());
      error = errno;
      if (file.fd >= 0) {
        file.temporary = std::move(temporary);
        temporaries_[i] = file.temporary.c_str();
      }
    }
    if (file.fd < 0) return fail(i, ReplaceStep::create, error);
    if (fchmod(file.fd, mode_) != 0 || !writeBytes(file.fd, files_[i].content)) {
      return fail(i, ReplaceStep::write, errno);
    }
    // Only a hint: the disk starts on this file while the next ones are
    // written, so that the flushes wait for the disk about once, not once a
    // file.
    sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
  }

  static bool writeBytes(int fd, std::string_view content) {
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = write(fd, content.data() + written, content.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      written += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Flushes a written temporary to disk and closes it.
  bool flushTemporary(std::size_t i) {
    Pending& file = pending_[i];
    int error = fsync(file.fd) == 0 ? 0 : errno;
    if (close(file.fd) != 0 && error == 0) error = errno;
    file.fd = -1;
    if (error != 0) return fail(i, ReplaceStep::write, error);
    return true;
  }

  // Gives the old file of the name a second name while the new files are put
  // in place. False, with errno set, when there is one and it cannot be kept.
  bool keepOldFile(std::size_t i) {
    const std::string& name = files_[i].name;
    Pending& file = pending_[i];
    struct stat old {};
    if (lstat(name.c_str(), &old) != 0) return errno == ENOENT;
    if (S_ISDIR(old.st_mode)) return true;
    file.backup = file.temporary + ".old";
    if (link(name.c_str(), file.backup.c_str()) == 0) {
      file.kept = Kept::linked;
      return true;
    }
    // Where there are no hard links (FAT, say), the name is missing for the
    // moment until the new file takes it.
    if (std::rename(name.c_str(), file.backup.c_str()) == 0) {
      file.kept = Kept::movedAside;
      return true;
    }
    return false;
  }

  // After file `failed` could not be put in place: puts the old files back
  // over the new ones before it, removes the new ones that had no old one,
  // and removes the temporaries left.
  void putOldFilesBack(std::size_t failed) {
    // The failed file's old one is still in place when it was linked.
    const Pending& file = pending_[failed];
    if (file.kept == Kept::linked) {
      unlink(file.backup.c_str());
    } else if (file.kept == Kept::movedAside) {
      std::rename(file.backup.c_str(), files_[failed].name.c_str());
    }
    for (std::size_t i = failed; i-- > 0;) {
      if (pending_[i].kept == Kept::nothing) {
        unlink(files_[i].name.c_str());
      } else {
        std::rename(pending_[i].backup.c_str(), files_[i].name.c_str());
      }
    }
    removeTemporaries();
  }

  const std::vector<NewFile>& files_;
  const std::string& temporaryPrefix_;
  ReplaceFailure& failure_;
  std::vector<Pending> pending_;
  std::unique_ptr<const char* volatile[]> temporaries_;
  mode_t mode_ = 0;
};

}  // namespace

bool replaceFiles(const std::vector<NewFile>& files, const std::string& temporaryPrefix,
                  ReplaceFailure& failure) {
  Replacement replacement(files, temporaryPrefix, failure);
  const SignalCleanup cleanup;
  if (replacement.writeAll() && replacement.putAllInPlace()) return true;
  // Before the signals' handling is restored, so that no signal can end the
  // run between the failure and the cleanup.
  replacement.removeTemporaries();
  return false;
}

}  // namespace jbmcheck
