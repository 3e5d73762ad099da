// The campaign's output folder. It is made and checked before the first run,
// locked while a campaign or a merge writes into it, and replaced as a whole:
// the new report is written into a fresh folder beside it, which then takes
// its place in one rename. A reader that opens the folder once, and its
// files relative to it, so sees the old report or the new one, never a mix
// (the files that can give the report's id say which), and nothing of an
// earlier report stays in the new one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

#include "campaign/output/report_files.h"

namespace jbmcheck::campaign {

// The file that marks a folder as a campaign's report. A campaign that writes
// into the folder holds a lock on it (flock), so that a second one is refused;
// a comparison that reads it holds a shared one (ReportReadLock). A report's
// marker holds the report's id and a line end.
inline constexpr const char* kReportMarkerName = ".jbmcheck-campaign-report";

// What a folder of the campaign's outputs holds, by which open() knows that
// it may replace the folder: at its top the marker, the temporaries of
// kReportTemporaryPrefix and `names`, each a file or, for plots, diagnostics,
// conditions and pairs, a folder of copies named by six digits or more and
// the folder's suffix (plots/000007.csv, diagnostics/000007.json,
// conditions/000007.html, pairs/000007.html; conditions also its pages'
// condition.css and condition.js), and nothing else at any depth.
struct OutputContents {
  const char* what;  // "a campaign's report", as the refusal names it
  const char* noun;  // "report": what --force replaces the folder's files with
  std::span<const char* const> names;
  // A folder without the marker (of a version before it) is known by these
  // files; when empty, by its names alone.
  std::span<const char* const> signature;
};
inline constexpr OutputContents kReportContents{"a campaign's report", "report", kReportEntryNames,
                                                kReportFileNames};

// Whether this process may rename the folder described by `folder` out of
// the folder `parent`, as user `user` (the effective one), `mayRenameAny`
// when it may rename any (CAP_FOWNER over the folder's owner): in a sticky
// folder (/tmp) only the owner of the folder or of the sticky folder may.
// False, with `reason` saying why, when not.
bool renameAllowed(const struct stat& parent, const struct stat& folder, uid_t user,
                   bool mayRenameAny, std::string& reason);

// A shared lock on a report that a comparison reads, from its first read to
// its last: a campaign or merge into the folder (which locks it for itself)
// is refused while it is held, and the lock is refused while one writes into
// the folder. Released by the destructor.
class ReportReadLock {
 public:
  ReportReadLock() = default;
  ~ReportReadLock();
  ReportReadLock(const ReportReadLock&) = delete;
  ReportReadLock& operator=(const ReportReadLock&) = delete;

  // Locks the report in `folder` through its marker. True without a lock
  // when the folder has no marker (a report of a version before it, which no
  // campaign of this version writes into without making one, or a folder
  // that is no report, which the reading then refuses); false, with `reason`,
  // when a campaign or merge is writing into it.
  bool lock(const std::string& folder, std::string& reason);

 private:
  int fd_ = -1;
};

class OutputFolder {
 public:
  OutputFolder() = default;
  // Releases the lock. When no report was put in place, removes the fresh
  // folder, the marker that open() made and the folder it made (when it holds
  // nothing else), so that the folder is as it was.
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Makes the folder `path`, and the folders above it, when it is missing;
  // locks it; removes what a campaign that was killed while it wrote into
  // the folder left beside it; and makes the fresh folder for the new report,
  // newReport(), beside it. Returns false, with `error` saying why (the path
  // as given, then the reason), when `path`
  // - is not a folder (a file, a symlink to nothing) or cannot be made, locked
  //   or written (a read-only file system, say);
  // - is locked by another campaign or merge;
  // - cannot be replaced as a whole: the root, a mount point, or a folder
  //   beside which no folder can be made;
  // - is or holds the current folder or one of `inputs` (a path of either
  //   kind, compared by device and inode through symlinks): replacing the
  //   folder would remove it;
  // - holds anything but a campaign's report (the marker, or results.csv,
  //   results.json and index.html, and none but the names a report has),
  //   looked at to its last file (OutputContents, `contents`), unless
  //   `force`: the report then replaces it;
  // - cannot be renamed by this process (renameAllowed, or the folder
  //   immutable or the one above it append-only), which the report's taking
  //   its place needs.
  // A folder missing where a campaign killed between the two renames of
  // putInPlace left the old report aside is first given that report back.
  // Of what is beside the folder, only what carries the marker is removed.
  // After false nothing is left locked or made.
  // REQUIRES: open() not called before on this object.
  bool open(const std::string& path, bool force, const std::vector<std::string>& inputs,
            std::string& error, const OutputContents& contents = kReportContents);

  // Where open() found the folder missing and put back the old report that
  // a killed campaign had set aside: what to warn of (the path as given and
  // the backup's name, their controls not escaped); else empty.
  std::string restoredWarning() const;

  // The fresh folder to write the new report into, holding nothing but its
  // marker; empty until open() succeeded.
  const std::string& newReport() const { return newPath_; }

  // The new report's id (CampaignResults::reportId), which its marker holds
  // as its one line; empty until open() succeeded.
  const std::string& reportId() const { return reportId_; }

  // Puts newReport() in the folder's place, with the folder's permissions and,
  // where this process may give them (as root), its owner and group, and
  // removes the old folder. Before that, the report is made durable in one
  // flush of its file system (syncfs), its files having been written without
  // one each; a flush that fails (an error of writing back any file of the
  // report) returns false, "PATH: the new report could not be flushed to
  // disk: REASON", the old report kept. Where the file system cannot exchange two folders
  // in one rename, the old one is renamed aside first (a backup, which open()
  // puts back when the path is then missing) and the path is missing between
  // the two renames. Returns false, with `error` set, when the new report
  // cannot be put in place, or a signal came while it was written
  // (interrupted(), runner.h); the old one is then kept.
  // REQUIRES: open() succeeded, putInPlace() not called before.
  bool putInPlace(std::string& error);

 private:
  void release();
  bool refuse(const std::string& reason, std::string& error);
  bool lock(std::string& reason);
  bool holdsNoInput(const std::vector<std::string>& inputs, std::string& reason) const;
  bool holdsOnly(const OutputContents& contents, bool force, std::string& reason) const;
  bool mayBeRenamed(std::string& reason) const;
  void restoreBackup(const std::string& path);
  void removeStaleSiblings() const;
  bool makeNewReport(std::string& reason);
  void giveOwner() const;
  std::string siblingPrefix() const;
  std::string siblingTemplate() const;
  std::string backupTemplate() const;

  std::string reportId_;
  std::string shown_;       // the path as given, for messages
  std::string path_;        // the folder's absolute path, symlinks resolved
  std::string parentPath_;  // the folder above it
  std::string name_;        // its name in that folder
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string restoredFrom_;
  bool madeFolder_ = false;
  bool madeMarker_ = false;
  int lockFd_ = -1;       // the folder's marker, locked
  int newLockFd_ = -1;    // the new report's marker, locked
  int newFolderFd_ = -1;  // the new report's folder, which putInPlace flushes
  std::string newPath_;
  bool placed_ = false;
};

}  // namespace jbmcheck::campaign
