// Where this program's own file is. The campaign runs itself for the
// diagnostics of each condition (--diagnose) and looks for the checker beside
// itself; a name looked up on PATH could be another program of that name.
#pragma once

#include <string>

namespace jbmcheck::campaign {

// The kernel's link to the file the running process was started from.
inline constexpr const char* kOwnExecutableLink = "/proc/self/exe";

// Reads the absolute path of this program's file from `link`. Returns false,
// with `error` naming the link and why, when it cannot be read (no /proc), or
// holds a path that is not absolute or longer than PATH_MAX allows; `path` is
// then left as it was.
bool findOwnExecutable(std::string& path, std::string& error,
                       const char* link = kOwnExecutableLink);

}  // namespace jbmcheck::campaign
