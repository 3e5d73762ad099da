/*
 * Checks a mergeShards that hands its result back in memory: the merged CampaignResults plus one
 * plot text and one diagnostics text per condition. writeShard puts chosen positions into a
 * scratch folder through writeReportFiles, and as condition() depends on the position alone, the
 * merge can be compared with the same campaign built whole. The second test writes two shard
 * folders per case, altered where the case needs it, and expects false with an exact message.
 */
#include "campaign/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "campaign/html_report.h"
#include "campaign/report_files.h"
#include "campaign/results_json.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;

// Condition `position` of a campaign of label columns "mode" and "rate":
// every third one could not be checked, every other finished one has
// diagnostics with a timeline (which only the diagnostics copy holds).
ConditionResult condition(std::size_t position) {
  // Of positions 0 to 8, the conditions 2, 5 and 8 return at the signal, without plot or
  // diagnostics. Diagnostics go to 0 and 4 only, as 8 never reaches the check for multiples of 4.
  ConditionResult c;
  c.position = position;
  c.name = "condition " + std::to_string(position);
  c.labels = {"adaptive", std::to_string(position) + ".2"};
  c.seconds = 0.125 * static_cast<double>(position + 1);
  if (position % 3 == 2) {
    c.status = "signal 9";
    c.message = "killed by signal 9 (Killed)";
    return c;
  }
  c.outcome = position % 2 == 0 ? Outcome::passed : Outcome::failed;
  c.status = position % 2 == 0 ? "0" : "1";
  CheckerNumbers n;
  n.reserve = position % 2 == 0 ? 24.3 : -109.4;
  n.jicoRate = 0.1;
  n.inserted = 1;
  n.removed = 1;
  n.delayVerdict = position % 2 == 0 ? "passed" : "FAILED";
  n.jicoVerdict = "passed";
  c.numbers = n;
  c.resultLine = "p.txt;1;j.txt;24.3;0.100000;1";
  c.plot = {{0.0, 5.5, 61.0}, {50.0, 20.25, 90.0 + static_cast<double>(position)}};
  c.notes = {{"short-profile", "the profile holds 1000 values"}};
  if (position % 4 == 0) {
    Diagnostics d;
    d.reserveText = "24.3";
    d.jicoRateText = "0.100000";
    d.reserveAt = {12.3, 20.25, 44.55, 24.3};
    d.jico.inserted = 1;
    d.jico.removed = 1;
    d.jico.netSimEntries = 2000;
    d.timeline.end = 40.0;
    d.timeline.largestCut = 79.5;
    TimelineBucket bucket{true, 5.5, 79.5, true, 60.0, 70.0 + static_cast<double>(position),
                          1,    0,   0};
    d.timeline.buckets = {bucket, TimelineBucket{}};
    c.diagnostics = d;
  }
  return c;
}

// Takes the positions as given, repeats included: the case of a condition twice in one shard
// passes 3 two times.
CampaignResults campaignOf(const std::vector<std::size_t>& positions, const char* startTime) {
  CampaignResults results;
  results.labelNames = {"mode", "rate"};
  results.startTime = startTime;
  results.commandLine = std::string("jbmcheck-campaign --shard K/N c.csv at ") + startTime;
  results.campaignVersion = "1.0.0";
  results.checkerVersion = "unknown: ./jbmcheck";
  for (const std::size_t position : positions) results.conditions.push_back(condition(position));
  return results;
}

// Gives three fields per row and no heading, and an empty text for a condition without plot rows.
// It makes both the copies in the shards and the texts expected from the merge.
std::string plotTextOf(const ConditionResult& c) {
  std::string text;
  for (const PlotRow& row : c.plot) {
    text += printed("%.1f;%.2f;%.2f\n", row.percent, row.cut, row.refPlusMargin);
  }
  return text;
}

// Writes `results` as a campaign writes its output folder `dir`.
void writeShard(const std::string& dir, const CampaignResults& results) {
  std::vector<std::string> plotTexts;
  for (const ConditionResult& c : results.conditions) plotTexts.push_back(plotTextOf(c));
  std::string error;
  // A failure here ends writeShard only; the calling test is marked as failed and goes on.
  ASSERT_TRUE(writeReportFiles(dir, results, plotTexts, {}, error)) << error;
}

TEST(MergeShards, GivesTheCampaignTheShardsWereCutFrom) {
  ScratchDir dir;
  const std::vector<std::string> dirs = {dir.path("shard0"), dir.path("shard1"),
                                         dir.path("shard2")};
  // As --shard K/3 chooses them, and the shards given out of order.
  writeShard(dirs[0], campaignOf({1, 4, 7}, "2026-12-22T08:00:01Z"));
  writeShard(dirs[1], campaignOf({0, 3, 6}, "2026-12-22T08:00:00Z"));
  writeShard(dirs[2], campaignOf({2, 5, 8}, "2026-12-22T08:00:02Z"));

  CampaignResults merged;
  // Both lists start with an entry, so the size checks below would fail if mergeShards appended to
  // them instead of replacing what they hold.
  std::vector<std::string> plotTexts = {"left over"};
  std::vector<std::string> diagnosticsTexts = {"left over"};
  std::string error;
  ASSERT_TRUE(mergeShards(dirs, "jbmcheck-campaign --merge shard0 shard1 shard2", merged, plotTexts,
                          diagnosticsTexts, error))
      << error;

  // The whole campaign, what made it taken from the first shard given.
  CampaignResults whole = campaignOf({0, 1, 2, 3, 4, 5, 6, 7, 8}, "2026-12-22T08:00:01Z");
  whole.commandLine = "jbmcheck-campaign --merge shard0 shard1 shard2";
  EXPECT_EQ(renderResultsJson(merged), renderResultsJson(whole));
  // The page draws the plots and timelines the copies hold.
  EXPECT_EQ(renderHtmlReport(merged), renderHtmlReport(whole));
  ASSERT_EQ(plotTexts.size(), 9u);
  ASSERT_EQ(diagnosticsTexts.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) {
    // Position k is of shard k % 3, and the folders were given out of order: shard 0 lies in
    // dirs[1], shard 1 in dirs[0]. The diagnostics of condition 4 are therefore read from dirs[0]
    // and must come back exactly as that file holds them.
    const std::string shard = dirs[k % 3 == 0 ? 1 : k % 3 == 1 ? 0 : 2];
    EXPECT_EQ(plotTexts[k], plotTextOf(whole.conditions[k])) << k;
    EXPECT_EQ(diagnosticsTexts[k],
              whole.conditions[k].diagnostics ? readFile(shard + "/" + diagnosticsCopyName(k)) : "")
        << k;
  }
  // Conditions 0 and 4 are the ones with diagnostics. Without these two checks, texts that were
  // empty on both sides would count as equal above.
  EXPECT_FALSE(diagnosticsTexts[0].empty());
  EXPECT_FALSE(diagnosticsTexts[4].empty());
  EXPECT_TRUE(plotTexts[2].empty()) << "a condition without plot data";
}

TEST(MergeShards, NamesWhatKeepsTheShardsFromMakingOneCampaign) {
  ScratchDir dir;
  // Returns a function that writes the shard once the loop below knows its folder. The positions
  // are copied into it, since the argument no longer exists by then.
  const auto good = [](const std::vector<std::size_t>& positions) {
    return [positions](const std::string& shard) {
      writeShard(shard, campaignOf(positions, "2026-12-22T08:00:00Z"));
    };
  };
  // Writes a complete shard first and then replaces one file, or leaves it missing when the
  // content is empty. The rest of the shard stays valid, so the message can be traced to that
  // file.
  const auto writing = [](std::vector<std::size_t> positions, std::string name,
                          std::string content) {
    return [positions, name, content](const std::string& shard) {
      writeShard(shard, campaignOf(positions, "2026-12-22T08:00:00Z"));
      std::filesystem::remove(shard + "/" + name);
      if (!content.empty()) std::ofstream(shard + "/" + name, std::ios::binary) << content;
    };
  };
  // Messages about repeated conditions count positions from 1: position 1 in both shards is
  // condition 2, and position 3 given twice is condition 4. For an incomplete row the number is
  // that of the row in its file, so position 1 as the first row is condition 1. The garbled plot
  // has two fields where a row needs three.
  const struct {
    const char* label;
    std::function<void(const std::string&)> first;
    std::function<void(const std::string&)> second;
    const char* error;  // "D0" and "D1" stand for the shards' folders
  } cases[] = {
      {"no results.json", good({0}), writing({1}, "results.json", ""),
       "cannot read D1/results.json"},
      {"results.json not JSON", good({0}), writing({1}, "results.json", "{\"labels\": [\n"),
       "D1/results.json: not a JSON object"},
      {"results.json of something else", writing({0}, "results.json", "{\"labels\": []}\n"),
       good({1}),
       "D0/results.json: no \"campaign\" object with its versions, start time and command line"},
      {"a condition cut short", good({0}),
       writing({1}, "results.json",
               "{\"campaign\": {\"version\": \"1\", \"checkerVersion\": \"1\", \"startTime\": "
               "\"t\", \"commandLine\": \"c\"}, \"labels\": [\"mode\", \"rate\"], "
               "\"conditions\": [{\"position\": 1}]}"),
       "D1/results.json: condition 1 is not complete"},
      {"other labels", good({0}),
       [](const std::string& shard) {
         CampaignResults results = campaignOf({1}, "2026-12-22T08:00:00Z");
         results.labelNames = {"mode", "bit rate"};
         writeShard(shard, results);
       },
       "D1: its labels are not those of D0"},
      {"a condition in two shards", good({0, 1, 4}), good({1, 3}),
       "condition 2 is in more than one shard"},
      {"a condition twice in one shard", good({0}), good({3, 3}),
       "condition 4 is in more than one shard"},
      {"no plot copy", good({0}), writing({1}, plotCopyName(1), ""),
       "cannot read D1/plots/000001.csv"},
      {"a garbled plot copy", good({0}), writing({1}, plotCopyName(1), "0.0;5.5\n"),
       "cannot read D1/plots/000001.csv"},
      {"no diagnostics copy", writing({0}, diagnosticsCopyName(0), ""), good({1}),
       "cannot read D0/diagnostics/000000.json"},
      {"a garbled diagnostics copy", good({1}), writing({4}, diagnosticsCopyName(4), "{}\n"),
       "cannot read D1/diagnostics/000004.json"},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const std::vector<std::string> dirs = {dir.path(std::to_string(k) + "a"),
                                           dir.path(std::to_string(k) + "b")};
    c.first(dirs[0]);
    c.second(dirs[1]);
    CampaignResults merged;
    std::vector<std::string> plotTexts;
    std::vector<std::string> diagnosticsTexts;
    std::string error;
    EXPECT_FALSE(mergeShards(dirs, "m", merged, plotTexts, diagnosticsTexts, error)) << c.label;
    std::string expected = c.error;
    for (const auto& [name, path] : {std::pair{"D0", dirs[0]}, std::pair{"D1", dirs[1]}}) {
      // Neither marker occurs more than once in a message, so a single replacement of its two
      // characters is enough. Messages that name one folder only skip the other marker.
      const std::size_t at = expected.find(name);
      if (at != std::string::npos) expected.replace(at, 2, path);
    }
    EXPECT_EQ(error, expected) << c.label;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
