// Which checker a campaign runs, and what the records say of it: the very
// file that runs, its SHA-256, and its version where it is known.
#pragma once

#include <string>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The checker installed beside this program where there is one (an
// executable "jbmcheck" in this program's folder), else "jbmcheck", which the
// runner looks up on PATH.
std::string defaultChecker();

// The file that runs for `checker`: a name without '/' is looked up in the
// folders of PATH (an empty one being the current folder; without PATH,
// /usr/local/bin:/usr/bin:/bin), the first regular executable file of that
// name, as the runner will, so that the record names the very file. Returns
// `checker` as given when it has a '/' or none is found.
std::string checkerFile(const std::string& checker);

// Records the checker `checker` (checkerFile's) in `results`: its file, that
// file's SHA-256 (empty when it cannot be read), and its version, which is
// this build's where the file is the checker beside this program's file
// `self` (the same SHA-256), "unknown" otherwise: the checker has no option
// that prints its version.
void recordChecker(const std::string& checker, const std::string& self, CampaignResults& results);

}  // namespace jbmcheck::campaign
