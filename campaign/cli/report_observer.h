// What a campaign that writes a report does as its runs go (the observer of
// campaign_run.h): each condition's plot and diagnostics copies and its page
// go into the fresh report folder as soon as they are known, and on a
// terminal each condition's log lines scroll above the progress line as they
// come (elsewhere they are printed in list order before the summary, once
// the report is in place). The first file that cannot be written stops
// nothing but the report, which is then not put in place.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "campaign/cli/progress.h"
#include "campaign/conditions/conditions.h"
#include "campaign/records/results.h"
#include "campaign/run/campaign_run.h"

namespace jbmcheck::campaign {

class ReportObserver final : public CampaignObserver {
 public:
  // Observes the run of `conditions` into `results.conditions`, writing into
  // the fresh report folder `reportDir`; the progress line is drawn on
  // standard error where that is a terminal. Both must outlive the observer.
  ReportObserver(const CampaignResults& results, const std::vector<Condition>& conditions,
                 std::string reportDir);
  ~ReportObserver() override;
  ReportObserver(const ReportObserver&) = delete;
  ReportObserver& operator=(const ReportObserver&) = delete;

  void runsLimited(std::size_t asked, std::size_t allowed) override;
  void runEnded(std::size_t k, const ConditionResult& result, const std::string& plotText) override;
  void diagnosticsStarting(std::size_t count) override;
  void diagnosticsEnded(std::size_t k, const ConditionResult& result, std::size_t firstNewNote,
                        const std::string& copy) override;
  void conditionDone(std::size_t k, ConditionResult& result) override;
  void tick() override;
  void finishing() override;

  // Whether the log lines were shown as they came.
  bool linesShown() const { return onTerminal_; }
  const ProgressLine& progress() const { return progress_; }
  std::chrono::steady_clock::time_point start() const { return start_; }
  // The first file that could not be written, "" when every one was. Only
  // once the run is over.
  const std::string& writeError() const { return writeError_; }

 private:
  // Writes `text` as the report's file `name`; a copy (plotCopyName,
  // diagnosticsCopyName) as the gzip data a report keeps.
  void writeFile(const std::string& name, const std::string& text, bool copy = false);
  void showLive(const std::vector<std::string>& lines);

  const CampaignResults& results_;
  const std::vector<Condition>& conditions_;
  const std::string reportDir_;
  const bool onTerminal_;
  ProgressLine progress_;
  const std::chrono::steady_clock::time_point start_;
  pthread_mutex_t writeErrorMutex_ = PTHREAD_MUTEX_INITIALIZER;
  std::string writeError_;
};

}  // namespace jbmcheck::campaign
