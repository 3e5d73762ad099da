/*
 * Opens and reads files through POSIX descriptors. openRegularFile opens the path first and then
 * examines the descriptor it got, so the file checked is the file read even if the path is
 * replaced in between. readRegularFile builds on it and closes the descriptor itself; other
 * callers of openRegularFile own the one they receive. Failures come back as text, and
 * cannotReadText relies on the wording of one of those texts.
 */
#include "campaign/conditions/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace jbmcheck::campaign {

namespace {

// What a file that is not a regular one is, for the message.
const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  // Folders do not get here: openRegularFile gives them the system's own message first.
  return "of an unknown kind";
}

}  // namespace

FileStamp stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.regular = S_ISREG(info.st_mode);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

FileStamp stampOfPath(const std::string& path) {
  struct stat info {};
  // Whatever makes stat fail, a missing file or a folder that may not be searched, gives the same
  // default stamp, so two failed looks compare equal.
  if (stat(path.c_str(), &info) != 0) return FileStamp();
  return stampOf(info);
}

int openRegularFile(const std::string& path, std::string& error, FileStamp* stamp) {
  // O_NOCTTY: a terminal named as a file must not become the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // The message is made before close, which may overwrite errno.
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode)
                ? std::strerror(EISDIR)
                : std::string("not a regular file (") + kindOf(info.st_mode) + ")";
    close(fd);
    return -1;
  }
  // The flags are read back so that only O_NONBLOCK is dropped and the other status flags stay as
  // they were.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (stamp != nullptr) *stamp = stampOf(info);
  return fd;
}

bool readRegularFile(const std::string& path, std::string& content, std::string& error) {
  content.clear();
  FileStamp stamp;
  const int fd = openRegularFile(path, error, &stamp);
  if (fd < 0) return false;
  // The size is a hint only: the file may grow or shrink while it is read.
  content.reserve(static_cast<std::size_t>(stamp.size));
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    // A signal that arrives before any byte was read is no failure, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      content.clear();
      close(fd);
      return false;
    }
    // Only a read of zero bytes ends the loop, not the size in the stamp.
    if (got == 0) break;
    content.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

std::string cannotReadText(const std::string& path, const std::string& error) {
  constexpr std::string_view kNotRegular = "not a regular file";
  // rfind from position 0 tests for a prefix, which must stay the same text that openRegularFile
  // writes. Any other reason, "Is a directory" included, is left out of the message.
  return "cannot read " + path + (error.rfind(kNotRegular, 0) == 0 ? ": " + error : std::string());
}

}  // namespace jbmcheck::campaign
