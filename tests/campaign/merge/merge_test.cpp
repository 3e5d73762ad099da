/*
 * Checks mergeShards on shard folders that writeReportFiles puts into a scratch directory.
 * condition() computes a condition from its position alone, so a merged campaign can be compared
 * with the same campaign built whole, and shardOf() picks the positions of one cut. The tests
 * cover a full merge, a partial one, shards whose rows record no SHA-256 of their copies, and a
 * table of refusals with their exact messages. For the table, factories return Writer functions;
 * each writes a shard, intact or altered, into the folder the loop hands it.
 */
#include "campaign/merge/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_csv.h"
#include "campaign/export/results_json.h"
#include "campaign/output/gzip_text.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "tests/support/report_writer.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::gunzipped;
using testing_support::gzipped;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeReportFiles;

// The conditions of the campaign the shards are cut from.
constexpr std::size_t kConditions = 9;
// Both have 64 lower-case hex digits, the form of a SHA-256. The refusal cases put in 'd' and 'b'
// instead, so a message shows which value came from which shard.
const std::string kConditionsSha256(64, 'c');
const std::string kCheckerSha256(64, 'a');

// Condition `position` of a campaign of label columns "mode" and "bit r\xe4te":
// every third one could not be checked, every other finished one has
// diagnostics with a timeline (which only the diagnostics copy holds).
// Condition 4's name and a label and a path of it are not UTF-8.
ConditionResult condition(std::size_t position) {
  // Everything follows from `position`, so two calls give equal conditions and a test can rebuild
  // what a shard held. Of positions 0 to 8, three are killed (2, 5, 8), three pass (0, 4, 6) and
  // three fail (1, 3, 7). Position 9, beyond the campaign, can be built too; a refusal case uses
  // it.
  ConditionResult c;
  c.position = position;
  // The backslash also ends the hex escape: such an escape takes every hex digit that follows, so
  // a 4 written directly after \xe9 would be read as part of it.
  c.name = position == 4 ? "caf\xe9\\4" : "condition " + std::to_string(position);
  c.labels = {position == 4 ? "\xff" : "adaptive", std::to_string(position) + ".2"};
  c.arguments = {"p.txt", "1", "n.txt", "48", "j" + std::to_string(position) + ".txt"};
  c.inputs = {{"profile", "ex/p.txt", 4000, std::string(64, '1')},
              {"jbm", position == 4 ? "ex/j\xe9.txt" : "ex/j.txt", 123, std::string(64, '2')}};
  c.seconds = 0.125 * static_cast<double>(position + 1);
  // A killed condition returns here without numbers, result line, plot or diagnostics. plotCopyOf
  // then gives an empty text for it, and the merge is expected to record empty plot and
  // diagnostics hashes.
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
  c.resultLine =
      position % 2 == 0 ? "p.txt;1;j.txt;24.3;0.100000;1" : "p.txt;1;j.txt;-109.4;0.100000;0";
  // The last value depends on the position (91.0 for condition 1, 93.0 for condition 3), so the
  // plots of two conditions never hold the same rows.
  c.plot = {{0.0, 5.5, 61.0}, {50.0, 20.25, 90.0 + static_cast<double>(position)}};
  c.notes = {{NoteKind::shortProfile, "the profile holds 1000 values"}};
  // Among the nine conditions this holds for 0 and 4 alone: 8 is divisible by 4 as well, but it
  // has already returned above with signal 9.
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
    // Within the diagnostics the position shows in this bucket only: 70.0 for condition 0, 74.0
    // for condition 4. Their reserve and rate texts are equal, so the diagnostics of one under the
    // heading of the other still agree with the result line, and the recorded SHA-256 has to tell
    // them apart.
    TimelineBucket bucket{true, 5.5, 79.5, true, 60.0, 70.0 + static_cast<double>(position),
                          1,    0,   0};
    d.timeline.buckets = {bucket, TimelineBucket{}};
    c.diagnostics = d;
  }
  return c;
}

// Does not touch the shard fields or the report id; shardOf sets them afterwards, while the whole
// campaign used for comparison keeps the default shard. The positions are taken as given, in their
// order and without a check.
CampaignResults campaignOf(const std::vector<std::size_t>& positions, const char* startTime) {
  CampaignResults results;
  results.labelNames = {"mode", "bit r\xe4te"};
  results.startTime = startTime;
  results.commandLine = std::string("jbmcheck-campaign --shard K/N c.csv at ") + startTime;
  results.campaignVersion = "1.0.0";
  results.checkerVersion = "unknown: ./jbmcheck";
  results.checkerPath = "./jbmcheck";
  results.checkerSha256 = kCheckerSha256;
  // The count of the whole conditions file, however few positions are given: a shard of three
  // conditions still says 9.
  results.conditionsInFile = kConditions;
  results.conditionsSha256 = kConditionsSha256;
  for (const std::size_t position : positions) results.conditions.push_back(condition(position));
  return results;
}

// Shard K/N as --shard K/N cuts it from the campaign.
CampaignResults shardOf(std::size_t index, std::size_t count,
                        const char* startTime = "2026-12-22T08:00:00Z") {
  // Starts at the index and steps by the count: shard 1/3 holds 1, 4 and 7, shard 3/4 holds 3 and
  // 7. Position p therefore belongs to shard p % count, which the refusals about misplaced
  // conditions rely on.
  std::vector<std::size_t> positions;
  for (std::size_t p = index; p < kConditions; p += count) positions.push_back(p);
  CampaignResults results = campaignOf(positions, startTime);
  results.shardIndex = index;
  results.shardCount = count;
  // The id begins with "shard-" so that the first test can search the merged pages for that text
  // and find an id that was not replaced.
  results.reportId = "shard-" + std::to_string(index) + "-id";
  return results;
}

// Prints one line per row with a set number of decimals: the second row of condition 1 becomes
// 50.0;20.25;91.00. Without rows the text is empty.
std::string plotTextOf(const ConditionResult& c) {
  std::string text;
  for (const PlotRow& row : c.plot) {
    text += printed("%.1f;%.2f;%.2f\n", row.percent, row.cut, row.refPlusMargin);
  }
  return text;
}

// An empty text stands for a condition without a plot. For the others plotCopyText adds the
// heading that names the condition, which mergeShards compares with the row. writeShard keeps the
// empty texts in its list, so there is one entry per condition.
std::string plotCopyOf(const ConditionResult& c) {
  return c.plot.empty() ? "" : plotCopyText(c.position, c.name, plotTextOf(c));
}

// Writes `results` as a campaign writes its output folder `dir`.
void writeShard(const std::string& dir, const CampaignResults& results) {
  std::vector<std::string> plotTexts;
  for (const ConditionResult& c : results.conditions) plotTexts.push_back(plotCopyOf(c));
  std::string error;
  // When this assertion fails it leaves writeShard only; the calling test is marked as failed but
  // runs on.
  ASSERT_TRUE(writeReportFiles(dir, results, plotTexts, {}, error)) << error;
}

TEST(MergeShards, GivesTheCampaignTheShardsWereCutFrom) {
  ScratchDir dir;
  // The folder names follow the order given, not the shard index: dirs[0] gets shard 1/3, dirs[1]
  // shard 0/3 and dirs[2] shard 2/3. Their start times differ, which shows whose data the merge
  // takes over.
  const std::vector<std::string> dirs = {dir.path("shard0"), dir.path("shard1"),
                                         dir.path("shard2")};
  // The shards given out of order.
  writeShard(dirs[0], shardOf(1, 3, "2026-12-22T08:00:01Z"));
  writeShard(dirs[1], shardOf(0, 3, "2026-12-22T08:00:00Z"));
  writeShard(dirs[2], shardOf(2, 3, "2026-12-22T08:00:02Z"));

  CampaignResults merged;
  std::string error;
  const std::string out = dir.path("merged");
  ASSERT_EQ(mergeShards(dirs, "jbmcheck-campaign --merge shard0 shard1 shard2", "merged-id", false,
                        out, merged, error),
            MergeEnd::merged)
      << error;
  ASSERT_TRUE(writeReportIndex(out, merged, JunitProperties::systemOut, error)) << error;

  // The whole campaign, shard 0/1, what made it taken from the first shard
  // given; the bytes that are not UTF-8 kept; the merge keeps rows only.
  CampaignResults whole = campaignOf({0, 1, 2, 3, 4, 5, 6, 7, 8}, "2026-12-22T08:00:01Z");
  whole.commandLine = "jbmcheck-campaign --merge shard0 shard1 shard2";
  whole.reportId = "merged-id";  // the merged report's own, no shard's
  EXPECT_EQ(renderResultsCsv(merged), renderResultsCsv(whole));
  // It records the SHA-256 of each copy it holds, its pages' with their new
  // neighbours.
  CampaignResults unrecorded = merged;
  for (ConditionResult& c : unrecorded.conditions) {
    EXPECT_EQ(c.pageSha256, sha256Hex(readFile(out + "/" + conditionPageName(c.position))));
    // The hash of a plot or diagnostics copy is taken over its uncompressed text, that of a page
    // over the file as stored. Hashing the .gz bytes here would not match.
    EXPECT_EQ(
        c.plotSha256,
        c.hasPlot ? sha256Hex(gunzipped(readFile(out + "/" + plotCopyName(c.position)))) : "");
    if (c.diagnostics) {
      EXPECT_EQ(c.diagnosticsSha256,
                sha256Hex(gunzipped(readFile(out + "/" + diagnosticsCopyName(c.position)))));
    } else {
      EXPECT_EQ(c.diagnosticsSha256, "");
    }
    c.pageSha256 = c.plotSha256 = c.diagnosticsSha256 = "";
  }
  // These must be equal although `merged` has dropped its plot rows and timeline buckets and
  // `whole` still has them: results.json is expected to show neither.
  EXPECT_EQ(renderResultsJson(unrecorded), renderResultsJson(whole));
  EXPECT_EQ(merged.conditions[4].inputs, whole.conditions[4].inputs);
  // Strips the whole campaign as the merge strips its conditions: plot rows and timeline buckets
  // go, the other diagnostics stay. The index page has to come out the same from such reduced
  // conditions.
  CampaignResults rows = whole;
  for (ConditionResult& c : rows.conditions) {
    c.plot = {};
    if (c.diagnostics) c.diagnostics->timeline.buckets = {};
  }
  EXPECT_EQ(renderIndexPage(merged), renderIndexPage(rows));
  for (const ConditionResult& c : merged.conditions) {
    EXPECT_TRUE(c.plot.empty()) << c.position;
    EXPECT_TRUE(!c.diagnostics || c.diagnostics->timeline.buckets.empty()) << c.position;
  }

  // Its copies are the whole campaign's, and each condition's page is its
  // shard's with the neighbours of the merged order and the merged report's
  // id: the page of the whole campaign where the shard's start time is the
  // whole's.
  const std::string single = dir.path("single");
  // The same campaign written in one go gives the reference files. The copies are compared as
  // stored, so their compressed bytes have to match and not just the text inside.
  writeShard(single, whole);
  for (std::size_t k = 0; k < 9; ++k) {
    for (const std::string& name : {plotCopyName(k), diagnosticsCopyName(k)}) {
      EXPECT_EQ(readFile(out + "/" + name), readFile(single + "/" + name)) << name;
    }
    const std::string page = readFile(out + "/" + conditionPageName(k));
    // Undoes the order in which the folders were given: position k is of shard k % 3, shard 0 lies
    // in dirs[1] and shard 1 in dirs[0]. Page 4, for example, comes from dirs[0], as 4 % 3 is 1.
    const std::string shardPage = readFile(dirs[k % 3 == 0   ? 1
                                                : k % 3 == 1 ? 0
                                                             : 2] +
                                           "/" + conditionPageName(k));
    PageNeighbours neighbours;
    // The first and the last position have one neighbour only. Condition 4 stood between 1 and 7
    // in its shard and stands between 3 and 5 in the merged report, so its page cannot be taken
    // over unchanged.
    if (k > 0) neighbours.previous = k - 1;
    if (k < 8) neighbours.next = k + 1;
    std::string expected;
    ASSERT_TRUE(withNeighbours(shardPage, neighbours, expected)) << k;
    ASSERT_TRUE(withReportId(expected, "merged-id", expected)) << k;
    EXPECT_EQ(page, expected) << k;
    EXPECT_NE(page.find("<meta name=\"jbmcheck-report-id\" content=\"merged-id\">\n"),
              std::string::npos)
        << k;
    EXPECT_EQ(page.find("shard-"), std::string::npos) << k;
    // These positions come from dirs[0], the one shard whose start time is that of `whole`, so
    // their pages must equal the reference byte for byte.
    if (k % 3 == 1) {
      EXPECT_EQ(page, readFile(single + "/" + conditionPageName(k))) << k;
    }
  }
}

// Shards 3/4 and 0/4 hold 3, 7 and 0, 4, 8, so the merge must order the rows by position and not
// append one folder to the other. The merged report calls itself shard 0/1 and keeps the count and
// SHA-256 of the full conditions file, so `partial` and `missingShards` have to say that rows are
// absent.
TEST(MergeShards, OfSomeShardsOnlyWhenAllowedAndSaysWhichAreMissing) {
  ScratchDir dir;
  const std::vector<std::string> dirs = {dir.path("shard3"), dir.path("shard0")};
  writeShard(dirs[0], shardOf(3, 4));
  writeShard(dirs[1], shardOf(0, 4));
  CampaignResults merged;
  std::string error;
  ASSERT_EQ(mergeShards(dirs, "m", "merged-id", true, dir.path("merged"), merged, error),
            MergeEnd::merged)
      << error;
  EXPECT_TRUE(merged.partial);
  EXPECT_EQ(merged.missingShards, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(merged.shardIndex, 0u);
  EXPECT_EQ(merged.shardCount, 1u);
  EXPECT_EQ(merged.conditionsInFile, kConditions);
  EXPECT_EQ(merged.conditionsSha256, kConditionsSha256);
  std::vector<std::size_t> positions;
  for (const ConditionResult& c : merged.conditions) positions.push_back(c.position);
  EXPECT_EQ(positions, (std::vector<std::size_t>{0, 3, 4, 7, 8}));

  // All shards with --allow-partial: a whole campaign.
  const std::vector<std::string> all = {dir.path("a0"), dir.path("a1")};
  writeShard(all[0], shardOf(0, 2));
  writeShard(all[1], shardOf(1, 2));
  ASSERT_EQ(mergeShards(all, "m", "merged-id", true, dir.path("merged-all"), merged, error),
            MergeEnd::merged)
      << error;
  // `merged` still held the partial result when it was passed in again, so these lines also check
  // that mergeShards resets the flag, the list of missing shards and the earlier rows.
  EXPECT_FALSE(merged.partial);
  EXPECT_TRUE(merged.missingShards.empty());
  EXPECT_EQ(merged.conditions.size(), kConditions);
}

// A shard of a version before the SHA-256 of its copies were recorded: its
// copies are checked by their headings, and the merged report records them.
// One of a version before the copies were compressed too: its copies, text
// under their names without ".gz", are read as they are and merged
// compressed.
TEST(MergeShards, TakesShardsThatRecordNoCopiesAndRecordsTheMergedOnes) {
  ScratchDir dir;
  const std::vector<std::string> dirs = {dir.path("a0"), dir.path("a1")};
  writeShard(dirs[0], shardOf(0, 2));
  writeShard(dirs[1], shardOf(1, 2));
  // Turns the copies of dirs[0] into plain text and leaves those of dirs[1] compressed, so that
  // one merge has to read both kinds.
  std::size_t uncompressed = 0;
  for (const char* folder : {"/plots", "/diagnostics"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dirs[0] + folder)) {
      const std::string gz = entry.path().string();
      // Cutting three characters drops ".gz". The stream is a temporary that closes at the end of
      // this statement, and the compressed file has been read by then, so it can be removed next.
      std::ofstream(gz.substr(0, gz.size() - 3), std::ios::binary) << gunzipped(readFile(gz));
      std::filesystem::remove(gz);
      ++uncompressed;
    }
  }
  // Makes sure the loop found copies to convert. Shard 0/2 has plots for conditions 0, 4 and 6 and
  // diagnostics for 0 and 4, which makes five.
  ASSERT_GT(uncompressed, 2u);
  for (const std::string& folder : dirs) {
    const std::string file = folder + "/results.json";
    auto json = nlohmann::ordered_json::parse(readFile(file), nullptr, false);
    // Erased from every row of both shards: a shard in which just some rows lack their hashes is
    // refused, as a case of the table below checks.
    for (auto& row : json["conditions"]) row.erase("copies");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json.dump(2);
  }
  CampaignResults merged;
  std::string error;
  const std::string out = dir.path("merged");
  ASSERT_EQ(mergeShards(dirs, "m", "merged-id", false, out, merged, error), MergeEnd::merged)
      << error;
  for (const ConditionResult& c : merged.conditions) {
    EXPECT_EQ(c.pageSha256, sha256Hex(readFile(out + "/" + conditionPageName(c.position))));
    EXPECT_EQ(c.plotSha256,
              c.hasPlot ? sha256Hex(gunzipped(readFile(out + "/" + plotCopyName(c.position)))) : "")
        << c.position;
  }
  // Their headings are still checked.
  std::filesystem::rename(dirs[1] + "/" + plotCopyName(1), dirs[1] + "/swap");
  std::filesystem::rename(dirs[1] + "/" + plotCopyName(3), dirs[1] + "/" + plotCopyName(1));
  EXPECT_EQ(mergeShards(dirs, "m", "merged-id", false, dir.path("again"), merged, error),
            MergeEnd::refused);
  EXPECT_EQ(error, dirs[1] +
                       "/plots/000001.csv.gz names position 3: condition 3 instead of "
                       "position 1: condition 1");
}

using Writer = std::function<void(const std::string&)>;

// Shard K/N, changed by `change` before it is written.
Writer shard(std::size_t index, std::size_t count,
             std::function<void(CampaignResults&)> change = {}) {
  // Captures by value, because the function runs later in the loop of the test, when the arguments
  // of this factory are gone. The change comes before the writing, so results.json and the copies
  // are made from the same changed data and agree with each other.
  return [=](const std::string& folder) {
    CampaignResults results = shardOf(index, count);
    // Calling an empty std::function throws, and an unchanged shard passes none.
    if (change) change(results);
    writeShard(folder, results);
  };
}

// `content` as the file `name` holds it: a copy (NAME.gz) as gzip data.
std::string asStored(const std::string& name, const std::string& content) {
  return name.ends_with(".gz") ? gzipped(content) : content;
}

// Shard K/N with its file `name` replaced by `content` (a copy's text,
// compressed as a report keeps it), or removed when that is empty.

Writer shardWith(std::size_t index, std::size_t count, std::string name, std::string content) {
  // The file is altered after the report is written, so results.json goes on recording the SHA-256
  // of the copy that was there before. A new copy with a proper heading is therefore still
  // refused, by its hash.
  return [=](const std::string& folder) {
    writeShard(folder, shardOf(index, count));
    std::filesystem::remove(folder + "/" + name);
    if (!content.empty())
      std::ofstream(folder + "/" + name, std::ios::binary) << asStored(name, content);
  };
}

// Shard K/N with its file `name`, a copy of the condition at `position`,
// replaced by `content`, and its results.json recording the new copy's
// SHA-256 under `key` ("page", "plot", "diagnostics"), as a campaign that
// wrote it would have.
Writer shardRecording(std::size_t index, std::size_t count, std::size_t position, const char* key,
                      std::string name, std::string content) {
  return [=](const std::string& folder) {
    writeShard(folder, shardOf(index, count));
    std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc)
        << asStored(name, content);
    const std::string file = folder + "/results.json";
    auto json = nlohmann::ordered_json::parse(readFile(file), nullptr, false);
    for (auto& row : json["conditions"]) {
      // Hashes `content` and not the gzip bytes in the file, since the recorded SHA-256 is that of
      // the uncompressed text. With a matching record the hash gives no ground for refusal, and
      // the case reaches the comparison with the result line.
      if (row["position"] == position) row["copies"][key] = sha256Hex(content);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json.dump(2);
  };
}

// Shard K/N with its results.json changed as JSON.
Writer shardEdited(std::size_t index, std::size_t count,
                   std::function<void(nlohmann::ordered_json&)> edit) {
  return [=](const std::string& folder) {
    writeShard(folder, shardOf(index, count));
    const std::string file = folder + "/results.json";
    // With `false` the parser returns a discarded value on bad input instead of throwing.
    // ordered_json keeps the keys in the order of the file, so apart from layout only what `edit`
    // does changes.
    auto json = nlohmann::ordered_json::parse(readFile(file), nullptr, false);
    edit(json);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json.dump(2);
  };
}

// Shard K/N with its file `name` holding `bytes` as they are.
Writer shardWithBytes(std::size_t index, std::size_t count, std::string name, std::string bytes) {
  // Goes past asStored on purpose: under a .gz name a case can then store plain text, gzip data
  // that is cut off, or data that inflates too far.
  return [=](const std::string& folder) {
    writeShard(folder, shardOf(index, count));
    std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  };
}

// Shard K/N with the files `a` and `b` of its folder swapped.
Writer shardSwapping(std::size_t index, std::size_t count, std::string a, std::string b) {
  return [=](const std::string& folder) {
    writeShard(folder, shardOf(index, count));
    // Needs a third name, as renaming onto an existing file replaces it. Both files stay intact,
    // each with a heading or hash that belongs to the other name.
    std::filesystem::rename(folder + "/" + a, folder + "/swap");
    std::filesystem::rename(folder + "/" + b, folder + "/" + a);
    std::filesystem::rename(folder + "/swap", folder + "/" + b);
  };
}

// Condition 0 has diagnostics, so the dereference is valid. The heading is the right one and only
// the reserve text departs from the result line, which says 24.3.
std::string diagnosticsCopyWithReserve(const char* reserve) {
  Diagnostics d = *condition(0).diagnostics;
  d.reserveText = reserve;
  return diagnosticsCopyText(0, "condition 0", renderDiagnosticsJson(d, {}));
}

// The cut in two puts 0, 2, 4, 6, 8 in shard 0/2 and 1, 3, 5, 7 in shard 1/2. Without its second
// row the latter lacks position 3, without its last row position 7. An added condition 2 is of
// shard 0/2; an added 9 would suit shard 1/2 by the step of two, but lies beyond positions 0 to 8.
TEST(MergeShards, RefusesShardsThatAreNotExactlyOneCampaign) {
  ScratchDir dir;
  const std::string otherFile(64, 'd');
  // The expected messages depend on the order of the checks on a copy: gzip data, then heading,
  // then SHA-256. A plot without its heading is thus said to name no condition, although its hash
  // differs as well. The bound case compresses kCopyTextBound + 1 characters, one more than the
  // 67108864 bytes its message allows.
  const struct {
    const char* label;
    std::vector<Writer> shards;
    // Lifts the refusal of absent shards, but not the other checks: cases that set it are still
    // refused for another conditions file or checker, a shard given twice, a row missing inside a
    // shard, or swapped copies.
    bool allowPartial;
    std::string error;  // "D0", "D1" and "D2" stand for the shards' folders
  } cases[] = {
      // The files.
      {"no results.json",
       {shard(0, 2), shardWith(1, 2, "results.json", "")},
       false,
       "cannot read D1/results.json"},
      {"results.json not JSON",
       {shard(0, 2), shardWith(1, 2, "results.json", "{\"labels\": [\n")},
       false,
       "D1/results.json: not a JSON object"},
      {"results.json of something else",
       {shardWith(0, 2, "results.json", "{\"labels\": []}\n"), shard(1, 2)},
       false,
       "D0/results.json: no \"campaign\" object with its versions, checker, start time and "
       "command line"},
      {"no shard in results.json",
       {shard(0, 2), shardEdited(1, 2, [](auto& json) { json["campaign"].erase("shard"); })},
       false,
       "D1/results.json: no \"shard\" object with a shard K/N (K below N) and the conditions "
       "file's count and SHA-256"},
      {"a condition cut short",
       {shard(0, 2), shardEdited(1, 2,
                                 [](auto& json) {
                                   // Replaces the whole second row, that of position 3, by an
                                   // object with a single key. The message counts rows from 1,
                                   // hence condition 2.
                                   json["conditions"][1] = {{"position", 3}};
                                 })},
       false,
       "D1/results.json: condition 2 is not complete"},
      // What the shards were cut from.
      {"other labels",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.labelNames[1] = "bit rate"; })},
       false,
       "D1: its labels are not those of D0"},
      {"another conditions file",
       {shard(0, 2), shard(1, 2, [&](CampaignResults& r) { r.conditionsSha256 = otherFile; })},
       false,
       "D0 and D1 are shards of different conditions files (SHA-256 " + kConditionsSha256 +
           " and " + otherFile + ")"},
      {"another conditions file, missing shards allowed",
       {shard(0, 4), shard(3, 4, [&](CampaignResults& r) { r.conditionsSha256 = otherFile; })},
       true,
       "D0 and D1 are shards of different conditions files (SHA-256 " + kConditionsSha256 +
           " and " + otherFile + ")"},
      {"another count of conditions",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.conditionsInFile = 10; })},
       false,
       "D0 and D1 are shards of conditions files of 9 and 10 conditions"},
      {"another cut",
       {shard(0, 2), shard(1, 3)},
       false,
       "D0 and D1 are shards of different cuts (0/2 and 1/3)"},
      {"another checker",
       {shard(0, 2), shard(1, 2,
                           [](CampaignResults& r) {
                             r.checkerPath = "/other/jbmcheck";
                             r.checkerSha256 = std::string(64, 'b');
                           })},
       true,
       "D0 and D1 were checked by different checkers: ./jbmcheck (SHA-256 " + kCheckerSha256 +
           ") and /other/jbmcheck (SHA-256 " + std::string(64, 'b') + ")"},
      // Which shards are given.
      {"a shard twice",
       {shard(0, 3), shard(1, 3), shard(0, 3)},
       true,
       "D0 and D2 are both shard 0/3"},
      {"shards missing",
       {shard(0, 4), shard(3, 4)},
       false,
       "shards 1/4 and 2/4 are missing (--allow-partial merges the others)"},
      {"a shard missing",
       {shard(1, 2)},
       false,
       "shard 0/2 is missing (--allow-partial merges the others)"},
      // The conditions of a shard.
      {"a condition missing",
       {shard(0, 2),
        shard(1, 2, [](CampaignResults& r) { r.conditions.erase(r.conditions.begin() + 1); })},
       false,
       "D1 (shard 1/2) lacks the condition at position 3"},
      {"the last condition missing",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.conditions.pop_back(); })},
       true,
       "D1 (shard 1/2) lacks the condition at position 7"},
      {"a condition of another shard",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.conditions.push_back(condition(2)); })},
       false,
       "D1 (shard 1/2) holds the condition at position 2, which is of shard 0/2"},
      {"a condition beyond the file",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.conditions.push_back(condition(9)); })},
       false,
       "D1 (shard 1/2) holds the condition at position 9, beyond the 9 conditions of its "
       "conditions file"},
      {"a condition twice",
       {shard(0, 2), shard(1, 2, [](CampaignResults& r) { r.conditions.push_back(condition(3)); })},
       false,
       "D1 (shard 1/2) holds the condition at position 3 twice"},
      {"a partial merge as a shard",
       {shard(0, 1,
              [](CampaignResults& r) {
                // Builds what a partial merge leaves behind: a report that calls itself shard 0/1
                // but has no position 8. As shard 0/1 it must hold all nine conditions, so the gap
                // is refused even though missing shards are allowed.
                r.conditions.pop_back();
                r.partial = true;
                r.missingShards = {0};
              })},
       true,
       "D0 (shard 0/1) lacks the condition at position 8"},
      // The copies.
      {"no plot copy",
       {shard(0, 2), shardWith(1, 2, plotCopyName(1), "")},
       false,
       "cannot read D1/plots/000001.csv.gz"},
      {"a garbled plot copy",
       {shard(0, 2), shardWith(1, 2, plotCopyName(1), "0.0;5.5\n")},
       false,
       "D1/plots/000001.csv.gz names no condition; its row is position 1: condition 1"},
      {"a plot copy without its heading",
       {shard(0, 2), shardWith(1, 2, plotCopyName(1), "0.0;5.5;61.0\n")},
       false,
       "D1/plots/000001.csv.gz names no condition; its row is position 1: condition 1"},
      {"a plot copy that is no gzip data",
       {shard(0, 2), shardWithBytes(1, 2, plotCopyName(1), "# position 1: condition 1\n")},
       false,
       "cannot read D1/plots/000001.csv.gz: not gzip data or corrupt: incorrect header check"},
      {"a plot copy that inflates past the bound",
       {shard(0, 2),
        shardWithBytes(1, 2, plotCopyName(1), gzipped(std::string(kCopyTextBound + 1, '0')))},
       false,
       "cannot read D1/plots/000001.csv.gz: more than 67108864 bytes uncompressed"},
      {"plot copies swapped",
       {shard(0, 2), shardSwapping(1, 2, plotCopyName(1), plotCopyName(3))},
       false,
       "D1/plots/000001.csv.gz names position 3: condition 3 instead of position 1: condition 1"},
      {"no diagnostics copy",
       {shardWith(0, 2, diagnosticsCopyName(0), ""), shard(1, 2)},
       false,
       "cannot read D0/diagnostics/000000.json.gz"},
      {"a garbled diagnostics copy",
       {shardWith(0, 2, diagnosticsCopyName(4), "{}\n"), shard(1, 2)},
       false,
       "cannot read D0/diagnostics/000004.json.gz"},
      {"a diagnostics copy cut short",
       {shardWithBytes(
            0, 2, diagnosticsCopyName(0),
            gzipped(diagnosticsCopyText(0, "condition 0",
                                        renderDiagnosticsJson(*condition(0).diagnostics, {})))
                .substr(0, 40)),
        shard(1, 2)},
       false,
       "cannot read D0/diagnostics/000000.json.gz: truncated gzip data"},
      {"diagnostics that name no condition",
       {shardWith(0, 2, diagnosticsCopyName(0),
                  renderDiagnosticsJson(*condition(0).diagnostics, {})),
        shard(1, 2)},
       false,
       "cannot read D0/diagnostics/000000.json.gz"},
      {"diagnostics copies swapped",
       {shardSwapping(0, 2, diagnosticsCopyName(0), diagnosticsCopyName(4)), shard(1, 2)},
       true,
       "D0/diagnostics/000000.json.gz names position 4: caf\xe9\\4 instead of position 0: "
       "condition 0"},
      {"diagnostics that disagree with their row",
       {shardRecording(0, 2, 0, "diagnostics", diagnosticsCopyName(0),
                       diagnosticsCopyWithReserve("99.0")),
        shard(1, 2)},
       false,
       "D0/diagnostics/000000.json.gz: the diagnostics disagree with the checker's result line: "
       "reserve 99.0 against the checker's 24.3"},
      // Each copy against the SHA-256 its shard recorded: a heading names
      // the condition only.
      {"a page of another condition",
       {shard(0, 2), shardSwapping(1, 2, conditionPageName(1), conditionPageName(3))},
       false,
       "D1/conditions/000001.html is not the copy its report's results.json records for "
       "position 1: condition 1 (its SHA-256 differs)"},
      {"a page changed",
       {shardWith(0, 2, conditionPageName(4), "<!DOCTYPE html>\n"), shard(1, 2)},
       false,
       "D0/conditions/000004.html is not the copy its report's results.json records for "
       "position 4: caf\xe9\\4 (its SHA-256 differs)"},
      {"a plot copy with its heading and other rows",
       {shard(0, 2),
        shardWith(1, 2, plotCopyName(3), plotCopyText(3, "condition 3", "0.0;1.0;2.0\n"))},
       false,
       "D1/plots/000003.csv.gz is not the copy its report's results.json records for position 3: "
       "condition 3 (its SHA-256 differs)"},
      {"a diagnostics copy naming its condition with another timeline",
       {shardWith(0, 2, diagnosticsCopyName(0),
                  diagnosticsCopyText(0, "condition 0",
                                      renderDiagnosticsJson(*condition(2 * 2).diagnostics, {}))),
        shard(1, 2)},
       false,
       "D0/diagnostics/000000.json.gz is not the copy its report's results.json records for "
       "position 0: condition 0 (its SHA-256 differs)"},
      {"a row that does not record its copies, as the others do",
       {shard(0, 2), shardEdited(1, 2, [](auto& json) { json["conditions"][1].erase("copies"); })},
       false,
       "D1/results.json: the condition at position 3 (condition 3): it records no SHA-256 of "
       "its copies, as the first row does"},
      {"a recorded SHA-256 that is not one",
       {shard(0, 2),
        shardEdited(1, 2, [](auto& json) { json["conditions"][1]["copies"]["page"] = "x"; })},
       false,
       "D1/results.json: condition 2 is not complete"},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    std::vector<std::string> dirs;
    for (std::size_t s = 0; s < c.shards.size(); ++s) {
      // Each case gets folders of its own, such as 7-0, 7-1 and 7-merged, so files left by one
      // case cannot affect the next.
      dirs.push_back(dir.path(std::to_string(k) + "-" + std::to_string(s)));
      c.shards[s](dirs.back());
    }
    CampaignResults merged;
    std::string error;
    EXPECT_EQ(mergeShards(dirs, "m", "merged-id", c.allowPartial,
                          dir.path(std::to_string(k) + "-merged"), merged, error),
              MergeEnd::refused)
        << c.label;
    std::string expected = c.error;
    for (std::size_t s = 0; s < dirs.size(); ++s) {
      const std::string name = printed("D%zu", s);
      // Replaces each occurrence of the marker and searches from the start again, so it relies on
      // the folder paths not containing the marker themselves. The hashes in the messages are
      // lower case and cannot match it.
      for (std::size_t at; (at = expected.find(name)) != std::string::npos;) {
        expected.replace(at, name.size(), dirs[s]);
      }
    }
    EXPECT_EQ(error, expected) << c.label;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
