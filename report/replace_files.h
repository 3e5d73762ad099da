// Replacing a set of files as one: each new file is written in full under a
// temporary name in its own folder and flushed to disk, and only when all are
// complete are they renamed into place, each old file kept under a second name
// until the last rename has succeeded. A run that fails or is interrupted
// midway so leaves all the old files or all the new ones, never a
// half-written file nor new files beside old ones. The plot files and the
// campaign's report are written this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck {

struct NewFile {
  std::string name;          // the path the file takes
  std::string_view content;  // its bytes
};

// Where replaceFiles failed, for the caller's message.
enum class ReplaceStep {
  create,      // making the temporary (a missing or read-only folder, say)
  write,       // writing the temporary or flushing it to disk (a full disk, say)
  putInPlace,  // renaming it into place (a folder of the file's name, say)
};

struct ReplaceFailure {
  std::size_t file = 0;  // the index of the file in the list
  ReplaceStep step = ReplaceStep::create;
  int error = 0;  // the errno of the call that failed
};

// Writes `files`, each under a temporary named `temporaryPrefix` and six
// random characters in the file's folder, with the permissions of any file
// the user creates, then puts them in place in order. While it runs, SIGINT,
// SIGTERM and SIGHUP remove the temporaries first when they would end the run
// (a signal that is ignored or has a handler is left as it is), and SIGXFSZ
// is ignored, so that a file size limit fails a write as a full disk does.
// Returns true when every file is in place. Returns false, with `failure` set,
// when a file cannot be created, written or put in place; no temporary and no
// new file is then left, and every old file is where it was (unless the folder
// changed so that one cannot be put back: it then keeps its second name, its
// new file's temporary name and ".old").
// REQUIRES: the names are distinct; no other call runs at the same time.
bool replaceFiles(const std::vector<NewFile>& files, const std::string& temporaryPrefix,
                  ReplaceFailure& failure);

}  // namespace jbmcheck
