// jbmcheck-campaign: runs the checker on every condition of a conditions file
// and writes results.csv, results.json, results.xml and an HTML report;
// merges the reports of shards and compares two reports. The options are
// campaign/cli/options.h, the modes campaign/cli/modes.h, and the exit
// statuses, which the help text lists, campaign/records/exit_status.h.
#include <cstdio>
#include <string>

#include "campaign/cli/help.h"
#include "campaign/cli/modes.h"
#include "campaign/cli/options.h"
#include "campaign/records/exit_status.h"

int main(int argc, char** argv) {
  using namespace jbmcheck::campaign;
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
  }
  return kStatusUsage;  // not reached: every mode is above
}
