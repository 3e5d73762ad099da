/*
 * Turns recorded campaigns into lines that follow one condition from build to build. computeTrend
 * first numbers the builds and cuts them to the wanted last ones, then sorts the conditions into
 * one slot per build under their name and labels. It walks those slots in build order, splitting a
 * line where an input hash changed, and has summarizeLine work out each line's passes, failures,
 * steps and drift. The pass rates are counted last, from the finished lines. Build numbers in the
 * result are indices into the shortened list of builds.
 */
#include "campaign/history/trend.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace jbmcheck::campaign {

namespace {

// The map's order by name and then labels becomes the order of the lines. Labels are compared as a
// sequence, so the same labels in another order make another key.
struct LineKey {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;
  bool operator<(const LineKey& other) const {
    return std::tie(name, labels) < std::tie(other.name, other.labels);
  }
};

// A condition's value in a build, and the inputs it was checked with.
struct Sample {
  TrendPoint point;
  const HistoryCondition* condition = nullptr;
};

// True if the condition has every wanted label with exactly that value; an empty `wanted` selects
// all conditions.
bool selected(const HistoryCondition& condition,
              const std::vector<std::pair<std::string, std::string>>& wanted) {
  for (const auto& label : wanted) {
    const auto found = std::find(condition.labels.begin(), condition.labels.end(), label);
    if (found == condition.labels.end()) return false;
  }
  return true;
}

// An input changed where both hashes are known and differ: a condition not
// hashed (a run that never started) changes nothing.
bool changed(const std::string& before, const std::string& now) {
  return !before.empty() && !now.empty() && before != now;
}

// Needs the points in build order. `builds` is the number of builds kept, not the number of points
// in the line.
void summarizeLine(TrendLine& line, const TrendSettings& settings, std::size_t builds) {
  for (const TrendPoint& point : line.points) {
    if (point.outcome == "passed") {
      // A pass clears the failure found before it. For passed, failed, passed, failed in builds 0
      // to 3, lastPass ends as 2 and firstFailure as 3. A line that has not passed keeps its first
      // point as firstFailure.
      line.lastPass = point.build;
      line.firstFailure.reset();
    } else if (!line.firstFailure) {
      line.firstFailure = point.build;
    }
  }
  const TrendPoint* before = nullptr;
  for (const TrendPoint& point : line.points) {
    // Points without a reserve are skipped, so a step can span several builds: 12, none, 9 is one
    // step of -3 from build 0 to build 2.
    if (!point.reserve) continue;
    if (before != nullptr) {
      // The comparison is strict, so the earlier of two equally large steps stays.
      const double delta = *point.reserve - *before->reserve;
      // No change is no step.
      if (std::fabs(delta) > (line.largestStep ? std::fabs(line.largestStep->deltaMs) : 0.0)) {
        line.largestStep = TrendStep{before->build, point.build, delta};
      }
    }
    before = &point;
  }
  // Drift is worked out only for a line that still has a point in the latest build; one that ended
  // earlier gets no fall or rise.
  if (settings.over == 0 || line.points.empty() || line.points.back().build + 1 != builds) return;
  // With 10 builds and `over` 3 the window starts at build 7 and covers 7, 8 and 9. With fewer
  // builds than `over` it covers them all.
  const std::size_t windowStart = builds > settings.over ? builds - settings.over : 0;
  const TrendPoint* firstReserve = nullptr;
  const TrendPoint* lastReserve = nullptr;
  const TrendPoint* firstJico = nullptr;
  const TrendPoint* lastJico = nullptr;
  for (const TrendPoint& point : line.points) {
    if (point.build < windowStart) continue;
    if (point.reserve) {
      if (firstReserve == nullptr) firstReserve = &point;
      lastReserve = &point;
    }
    if (point.jicoRate) {
      if (firstJico == nullptr) firstJico = &point;
      lastJico = &point;
    }
  }
  // One value in the window gives no difference, so the fall stays unset rather than 0. A reserve
  // going from 12 to 9.5 is a fall of 2.5; a rising one gives a negative fall. A fall equal to the
  // threshold is no drift.
  if (firstReserve != nullptr && firstReserve != lastReserve) {
    line.reserveFallMs = *firstReserve->reserve - *lastReserve->reserve;
    if (settings.driftMs && *line.reserveFallMs > *settings.driftMs) line.drifted = true;
  }
  if (firstJico != nullptr && firstJico != lastJico) {
    line.jicoRisePoints = *lastJico->jicoRate - *firstJico->jicoRate;
    if (settings.jicoDriftPoints && *line.jicoRisePoints > *settings.jicoDriftPoints) {
      line.drifted = true;
    }
  }
}

}  // namespace

Trend computeTrend(const std::vector<HistoryCampaign>& campaigns, const TrendSettings& settings) {
  Trend trend;
  std::unordered_map<std::string, std::size_t> buildIndex;
  std::vector<std::size_t> campaignBuild;
  for (const HistoryCampaign& campaign : campaigns) {
    // emplace keeps the index of a known build, so a rerun of an old build does not move it to the
    // end.
    const auto [at, added] = buildIndex.emplace(campaign.build, trend.builds.size());
    if (added) trend.builds.push_back(campaign.build);
    campaignBuild.push_back(at->second);
  }
  const std::size_t allBuilds = trend.builds.size();
  // With 5 builds and `last` 2, firstKept is 3: builds 3 and 4 stay and become 0 and 1, which is
  // why firstKept is subtracted below.
  const std::size_t firstKept =
      settings.last != 0 && allBuilds > settings.last ? allBuilds - settings.last : 0;
  trend.builds.erase(trend.builds.begin(),
                     trend.builds.begin() + static_cast<std::ptrdiff_t>(firstKept));
  const std::size_t builds = trend.builds.size();

  // Each condition's sample per build, the latest campaign's winning.
  std::map<LineKey, std::vector<Sample>> samples;
  for (std::size_t c = 0; c < campaigns.size(); ++c) {
    if (campaignBuild[c] < firstKept) continue;
    const std::size_t build = campaignBuild[c] - firstKept;
    for (const HistoryCondition& condition : campaigns[c].conditions) {
      if (!selected(condition, settings.labels)) continue;
      std::vector<Sample>& perBuild = samples[LineKey{condition.name, condition.labels}];
      if (perBuild.empty()) perBuild.resize(builds);
      Sample& sample = perBuild[build];
      // Points into `campaigns`, which must stay unchanged while the samples are in use. A slot
      // left null means the condition was not in that build.
      sample.condition = &condition;
      sample.point = TrendPoint{build,
                                condition.outcome,
                                condition.status,
                                condition.reserve,
                                condition.jicoRate,
                                condition.noteKinds};
    }
  }

  for (auto& [key, perBuild] : samples) {
    TrendLine* line = nullptr;
    for (const Sample& sample : perBuild) {
      if (sample.condition == nullptr) continue;
      const HistoryCondition& c = *sample.condition;
      // Worked out before emplace_back, which may move the lines and leave `line` dangling.
      const bool inputsChanged =
          line != nullptr &&
          (changed(line->profileSha256, c.profileSha256) ||
           changed(line->netsimSha256, c.netsimSha256) || changed(line->sidSha256, c.sidSha256));
      if (line == nullptr || inputsChanged) {
        trend.lines.emplace_back();
        line = &trend.lines.back();
        line->name = key.name;
        line->labels = key.labels;
        line->inputsChanged = inputsChanged;
      }
      // A missing hash leaves the last known one in place. With profiles A, none, B the middle
      // build stays in the first line, and B is still compared with A and starts a new one.
      if (!c.profileSha256.empty()) line->profileSha256 = c.profileSha256;
      if (!c.netsimSha256.empty()) line->netsimSha256 = c.netsimSha256;
      if (!c.sidSha256.empty()) line->sidSha256 = c.sidSha256;
      line->points.push_back(sample.point);
    }
  }

  for (TrendLine& line : trend.lines) {
    summarizeLine(line, settings, builds);
    for (const auto& label : line.labels) {
      const std::string& name = label.first;
      const std::string& value = label.second;
      if (std::find(trend.labelNames.begin(), trend.labelNames.end(), name) ==
          trend.labelNames.end()) {
        trend.labelNames.push_back(name);
      }
      auto rate =
          std::find_if(trend.passRates.begin(), trend.passRates.end(),
                       [&](const PassRate& r) { return r.label == name && r.value == value; });
      if (rate == trend.passRates.end()) {
        trend.passRates.push_back(PassRate{name, value, std::vector<std::size_t>(builds, 0),
                                           std::vector<std::size_t>(builds, 0)});
        // push_back may have moved the elements, so the iterator is taken anew.
        rate = trend.passRates.end() - 1;
      }
      for (const TrendPoint& point : line.points) {
        ++rate->total[point.build];
        if (point.outcome == "passed") ++rate->passed[point.build];
      }
    }
  }
  // Groups the rates by label; the stable sort keeps the values of one label in the order first
  // seen.
  std::stable_sort(trend.passRates.begin(), trend.passRates.end(),
                   [&](const PassRate& a, const PassRate& b) {
                     const auto rank = [&](const std::string& label) {
                       return std::find(trend.labelNames.begin(), trend.labelNames.end(), label) -
                              trend.labelNames.begin();
                     };
                     return rank(a.label) < rank(b.label);
                   });
  return trend;
}

}  // namespace jbmcheck::campaign
