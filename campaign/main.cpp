// jbmcheck-campaign: runs the checker on every condition of a conditions file
// and writes results.csv, results.json, results.xml and an HTML report;
// merges the reports of shards and compares two reports. The options are
// campaign/cli/options.h, the modes campaign/cli/modes.h, and the exit
// statuses, which the help text lists, campaign/records/exit_status.h.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "campaign/cli/help.h"
#include "campaign/cli/modes.h"
#include "campaign/cli/options.h"
#include "campaign/records/exit_status.h"

namespace {

// Out of memory, on any thread and in any mode, ends the program at once with
// one line and the status of an error: the program is built without
// exceptions, so a failed allocation would otherwise abort it (status 134).
// Nothing is put in place on the way: an old report stays as it was, the
// fresh folder beside it is removed when the output folder is next opened,
// the checker's runs get SIGTERM as the program dies (runner.h), and the lock
// goes with the process. The line is written without allocating.
[[noreturn]] void endOutOfMemory() {
  static constexpr char kLine[] = "jbmcheck-campaign: out of memory\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(jbmcheck::campaign::kStatusError);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jbmcheck::campaign;
  std::set_new_handler(endOutOfMemory);
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) return usageError(error);
  if (options.help || options.version) {
    std::fputs((options.help ? helpText() : versionText()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? kStatusPassed : kStatusError;
  }
  switch (modeOf(options)) {
    case Mode::run:
    case Mode::explain:
      return campaignMode(options);
    case Mode::diagnose:
      return diagnoseMode(options);
    case Mode::merge:
      return mergeMode(options);
    case Mode::compare:
      return compareMode(options);
    case Mode::baseline:
      return baselineMode(options);
    case Mode::import:
      return importMode(options);
    case Mode::trend:
      return trendMode(options);
  }
  return kStatusUsage;  // not reached: every mode is above
}
