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

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(reportOutOfMemory);
  return jbmcheck::runJbmCheck(argc, argv);
}
