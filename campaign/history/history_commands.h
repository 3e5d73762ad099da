// The history's commands: recording a report that a campaign, a merge or a
// run with --baseline has just put in place (--history), recording kept
// reports (--history --import), and the trend with its drift gate (--trend).
// Each prints its messages on standard error and returns an exit status
// (exit_status.h).
#pragma once

#include <string>
#include <vector>

#include "campaign/history/trend.h"

namespace jbmcheck::campaign {

// A store as messages name it: a PostgreSQL URI's password hidden.
std::string storeShown(const std::string& store);

// After a campaign that ended with `campaignStatus` and put its report, of
// id `reportId`, in place in `folder`: records that report into `store` for
// the build `build`. The campaign's status when the report is recorded or was
// recorded before; kStatusHistoryError when it cannot be read back, another
// report has taken its place, or the store could not be opened or refused
// the write, the report staying as written.
int recordAfterCampaign(const std::string& store, const std::string& folder,
                        const std::string& reportId, const std::string& build, int campaignStatus);

// --import: records the reports in `folders` in their order, each in a
// transaction of its own, the k-th for the k-th of `builds` (or each for
// its folder's name where `builds` is empty). kStatusPassed when every one
// is recorded or was before; kStatusError when a report cannot be
// read; kStatusHistoryError when the store refused; the reports before it
// stay recorded.
int importReports(const std::string& store, const std::vector<std::string>& folders,
                  const std::vector<std::string>& builds);

struct TrendCommand {
  std::string store;
  std::string output;
  bool force = false;
  TrendSettings settings;
};

// --trend: writes index.html, a page per line, trend.csv and trend.json
// into the output folder (replaced whole, as a report's), then names each
// line that drifted. Its status is the trend's.
int trendCommand(const TrendCommand& command);

}  // namespace jbmcheck::campaign
