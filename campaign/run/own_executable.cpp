#include "campaign/run/own_executable.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jbmcheck::campaign {

bool findOwnExecutable(std::string& path, std::string& error, const char* link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target);
  if (length < 0) {
    error = std::string(link) + ": " + std::strerror(errno);
    return false;
  }
  // readlink cuts a longer path silently, and the kernel's own links can be
  // longer than a link on disk: a cut path could name another file.
  if (static_cast<std::size_t>(length) >= sizeof target) {
    error = std::string(link) + ": a path longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    return false;
  }
  // A name without a folder would be looked up on PATH when started.
  if (length == 0 || target[0] != '/') {
    error = std::string(link) + ": not an absolute path";
    return false;
  }
  path.assign(target, static_cast<std::size_t>(length));
  return true;
}

}  // namespace jbmcheck::campaign
