// The campaign's output folder. It is made and checked before the first run,
// locked while a campaign or a merge writes into it, and replaced as a whole:
// the new report is written into a fresh folder beside it, which then takes
// its place in one rename. A reader that opens the folder once, and its
// files relative to it, so sees the old report or the new one, never a mix
// (the files that can give the report's id say which), and nothing of an
// earlier report stays in the new one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace jbmcheck::campaign {

// The file that marks a folder as a campaign's report. A campaign that writes
// into the folder holds a lock on it (flock), so that a second one is refused.
// A report's marker holds the report's id and a line end.
inline constexpr const char* kReportMarkerName = ".jbmcheck-campaign-report";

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
  //   unless `force`: the report then replaces it.
  // After false nothing is left locked or made.
  // REQUIRES: open() not called before on this object.
  bool open(const std::string& path, bool force, const std::vector<std::string>& inputs,
            std::string& error);

  // The fresh folder to write the new report into, holding nothing but its
  // marker; empty until open() succeeded.
  const std::string& newReport() const { return newPath_; }

  // The new report's id (CampaignResults::reportId), which its marker holds
  // as its one line; empty until open() succeeded.
  const std::string& reportId() const { return reportId_; }

  // Puts newReport() in the folder's place, with the folder's permissions,
  // and removes the old folder. Where the file system cannot exchange two
  // folders in one rename, the old one is renamed aside first and the path is
  // missing between the two renames. Returns false, with `error` set, when
  // the new report cannot be put in place; the old one is then kept.
  // REQUIRES: open() succeeded, putInPlace() not called before.
  bool putInPlace(std::string& error);

 private:
  void release();
  bool refuse(const std::string& reason, std::string& error);
  bool lock(std::string& reason);
  bool holdsNoInput(const std::vector<std::string>& inputs, std::string& reason) const;
  bool holdsOnlyAReport(bool force, std::string& reason) const;
  void removeStaleSiblings() const;
  bool makeNewReport(std::string& reason);
  std::string siblingPrefix() const;
  std::string siblingTemplate() const;

  std::string reportId_;
  std::string shown_;       // the path as given, for messages
  std::string path_;        // the folder's absolute path, symlinks resolved
  std::string parentPath_;  // the folder above it
  std::string name_;        // its name in that folder
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  bool madeFolder_ = false;
  bool madeMarker_ = false;
  int lockFd_ = -1;     // the folder's marker, locked
  int newLockFd_ = -1;  // the new report's marker, locked
  std::string newPath_;
  bool placed_ = false;
};

}  // namespace jbmcheck::campaign
