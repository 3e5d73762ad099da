// The texts of --help and --version. The help's list of the kinds of note is
// made from kNoteKinds (explain/records.h) and its "Exit status:" paragraphs
// from kExitStatuses (exit_status.h), so that neither can miss a kind or a
// status that the program has.
#pragma once

#include <string>

namespace jbmcheck::campaign {

std::string helpText();

// "jbmcheck-campaign VERSION\n".
std::string versionText();

}  // namespace jbmcheck::campaign
