/*
 * Settles which file the campaign runs and describes that file for the records. defaultChecker
 * gives a path beside the running program or a bare name, checkerFile turns a bare name into a
 * path by walking PATH, and recordChecker hashes what it is given. It therefore needs
 * checkerFile's answer: a bare name would be taken relative to the current folder.
 */
#include "campaign/run/checker_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "campaign/conditions/sha256.h"
#include "campaign/run/own_executable.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kCheckerName = "jbmcheck";

// The file named `name` in the folder of the file `self`.
std::string besideOf(const std::string& self, const char* name) {
  // Without a '/' in `self`, rfind gives npos and npos + 1 wraps to 0, so the bare name results.
  // "/opt/bin/tool" gives "/opt/bin/jbmcheck".
  return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace

std::string defaultChecker() {
  std::string self;
  std::string error;
  if (findOwnExecutable(self, error)) {
    const std::string path = besideOf(self, kCheckerName);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return kCheckerName;  // on PATH
}

std::string checkerFile(const std::string& checker) {
  if (checker.find('/') != std::string::npos) return checker;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The "<=" lets an empty last entry count: for "/a:", of size 3, the second round starts at 3
  // and tries ".".
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > at ? folders.substr(at, end - at) : ".";
    const std::string candidate = folder + "/" + checker;
    struct stat info {};
    // A folder can pass the X_OK test too, hence the check for a regular file.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = end + 1;
  }
  return checker;
}

void recordChecker(const std::string& checker, const std::string& self, CampaignResults& results) {
  results.checkerPath = checker;
  std::uint64_t size = 0;
  std::string error;
  if (!sha256File(checker, size, results.checkerSha256, error)) results.checkerSha256.clear();
  results.checkerVersion = "unknown";
  if (self.empty() || results.checkerSha256.empty()) return;
  std::string besideSha256;
  // Contents are compared, not paths, so a copy or a link elsewhere still gets the version.
  if (sha256File(besideOf(self, kCheckerName), size, besideSha256, error) &&
      besideSha256 == results.checkerSha256) {
    results.checkerVersion = JBMCHECK_VERSION;
  }
}

}  // namespace jbmcheck::campaign
