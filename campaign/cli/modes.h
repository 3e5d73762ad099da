// The modes of jbmcheck-campaign, each a wiring of the campaign's stages for
// options that parseOptions accepted (options.h): each prints its messages
// on standard error and returns the program's exit status (exit_status.h).
#pragma once

#include <string>

#include "campaign/cli/options.h"

namespace jbmcheck::campaign {

// Prints the usage error `message` (its control characters escaped) and the
// pointer to --help. Returns kStatusUsage.
int usageError(const std::string& message);

// A campaign of the conditions file, or with --explain of the one condition
// given: opens the output folder, runs the conditions (campaign_run.h), each
// condition's files written as it completes (report_observer.h), then writes
// the report, its log lines and the summary. Its status is the gate's
// (gate.h); before any run kStatusUsage (conditions file, output folder) or
// kStatusError (this program's file not found for the diagnostics); after
// one kStatusError when runs cannot be started or the report not written,
// kStatusInterrupted when a signal stopped the runs. With `reportId`, the id
// of the report it writes (CampaignResults::reportId) once the output folder
// is open. With --history, the report once in place is recorded
// (recordAfterCampaign), and a store that refuses it makes the status
// kStatusHistoryError; so for --merge and --baseline.
int campaignMode(const Options& options, std::string* reportId = nullptr);

// --diagnose: prints the diagnostics of the condition as JSON on standard
// output. kStatusPassed, or kStatusError when they cannot be made or written.
int diagnoseMode(const Options& options);

// --merge: the shards' reports as one, their conditions in the order of the
// conditions file, the summary made anew. kStatusUsage when the merge is
// refused, else the gate's status of the merged report.
int mergeMode(const Options& options);

// --compare: the comparison's status (compare_outputs.h).
int compareMode(const Options& options);

// A campaign with --baseline: the comparison is prepared before any run, so
// that a refused one costs none; the status is the comparison's, or the
// campaign's own when it wrote no report.
int baselineMode(const Options& options);

// --history STORE --import REPORT...: importReports (history_commands.h).
int importMode(const Options& options);

// --trend STORE: trendCommand (history_commands.h).
int trendMode(const Options& options);

}  // namespace jbmcheck::campaign
