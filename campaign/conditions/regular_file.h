// The one way the campaign opens a file it reads (an input to hash, a plot
// file, a shard's or a compared report's files): only a regular file is
// read. A FIFO would block the open or the read until a writer comes, a
// device such as /dev/zero never ends, and either would hold a thread of the
// campaign past its timeouts and its interrupts. The file is opened without
// blocking (O_NONBLOCK, which a FIFO's open honours), looked at with fstat
// and refused unless it is a regular file; only then is it read, with
// O_NONBLOCK cleared. What the checker reads is the checker's own: the
// campaign checks its inputs before the runs (conditions.h) and watches them
// while they run (FileStamp).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace jbmcheck::campaign {

// What identifies a file's bytes without reading them: where it is (device
// and inode), its size, and its modification and change times. A file
// rewritten, truncated, replaced or touched gives another stamp.
struct FileStamp {
  bool exists = false;   // false: the path leads to no file that can be looked at
  bool regular = false;  // a regular file
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of what fstat or stat gave.
FileStamp stampOf(const struct stat& info);

// The stamp of the file `path` leads to (stat, which follows symlinks as the
// checker's open does); `exists` false when there is none.
FileStamp stampOfPath(const std::string& path);

// Opens `path` for reading when it is a regular file, and returns the
// descriptor (O_CLOEXEC, blocking again), with its stamp in `stamp` when
// given. Returns -1, with `error` the reason, when it cannot be opened or is
// no regular file: "Is a directory" for a folder, "not a regular file (a
// FIFO)" and the like for the others.
int openRegularFile(const std::string& path, std::string& error, FileStamp* stamp = nullptr);

// Replaces `content` with the bytes of the regular file `path`. Returns
// false, with `error` the reason, when it is no regular file or cannot be
// read; `content` is then empty.
bool readRegularFile(const std::string& path, std::string& content, std::string& error);

// "cannot read FILE", and the reason (`error` of the calls above) where the
// file is there but no regular file: "cannot read FILE: not a regular file (a
// FIFO)".
std::string cannotReadText(const std::string& path, const std::string& error);

}  // namespace jbmcheck::campaign
