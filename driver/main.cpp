#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/run.h"

namespace {

// A condition too large for the machine ends like any other error, with a
// message and status -1, rather than with an uncaught exception.
void reportOutOfMemory() {
  std::fputs("Out of memory\n", stderr);
  std::exit(-1);
}

// A standard stream started closed would hand its descriptor to the next file
// opened, and the result line or a message would land in an input or a plot
// file. Each closed one is held by /dev/null opened for reading only, so that
// writes to it still fail, and a closed standard output is still reported.
void holdClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = open("/dev/null", O_RDONLY);
      if (held != fd && held >= 0) close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardDescriptors();
  std::set_new_handler(reportOutOfMemory);
  return jbmcheck::runJbmCheck(argc, argv);
}
