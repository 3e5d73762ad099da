// The campaign's two kinds of page, whole, for a hand-made campaign of six
// conditions, against golden files laid out as a report is
// (tests/campaign/pages/golden/index.html and golden/conditions/NNNNNN.html,
// so that their links work when opened in a browser), and the index.html of
// --explain of one of them (golden/explain/index.html): a change to any part of
// a page shows as a diff in review. The style and script the pages embed are
// named in them instead (withEmbeddedNamed), being files of the tree.
// The results' numbers are made from whole numbers by divisions, sums and
// differences alone, which IEEE arithmetic rounds alike everywhere: no
// machine's math library or fused multiply-add changes a digit, and no time,
// path or machine enters them.
//
// To write them anew after a deliberate change of the pages:
//   JBMCHECK_UPDATE_GOLDEN=1 ./build/tests/jbmcheck_tests --gtest_filter='GoldenPages*'
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "campaign/pages/html_report.h"
#include "campaign/pages/page_assets.h"
#include "driver/result_format.h"
#include "tests/support/golden.h"

namespace jbmcheck::campaign {
namespace {

constexpr std::size_t kRows = 1000;     // the checker's quantile steps
constexpr std::size_t kCompared = 900;  // the quantiles below 90 %, where the reserve is set
constexpr std::size_t kBuckets = 60;    // of the timeline
constexpr long kNetSimEntries = 6000;   // two minutes of 20 ms frames
constexpr long kMediaSeconds = 120;

// What a made-up condition's delays look like, in whole microseconds: the
// CuT's delay at plot row i is `cutBase` + `cutRise` * (i / 1000)^2 + a tail
// of `cutTail` over the last tenth; the reference's + 60 ms is `refBase` +
// `refRise` * i / 1000. On the timeline, the buckets from `bumpFrom` to
// `bumpTo` hold the tail's delays, an operation of a kind lands every
// `insertEvery`, `removeEvery` and `lateEvery` buckets (0: none), and
// `gapAt` is a bucket without frames.
struct Shape {
  long cutBase = 40000;
  long cutRise = 30000;
  long cutTail = 60000;
  long refBase = 90000;
  long refRise = 20000;
  std::size_t bumpFrom = 0;
  std::size_t bumpTo = 0;
  std::size_t insertEvery = 0;
  std::size_t removeEvery = 0;
  std::size_t lateEvery = 0;
  std::size_t gapAt = kBuckets;  // none
};

double milliseconds(long microseconds) { return static_cast<double>(microseconds) / 1000.0; }

std::vector<PlotRow> plotOf(const Shape& shape) {
  std::vector<PlotRow> rows;
  for (std::size_t row = 0; row < kRows; ++row) {
    const long i = static_cast<long>(row);
    const long tail = i < 900 ? 0 : shape.cutTail * (i - 900) * (i - 900) / 10000;
    const long cut = shape.cutBase + shape.cutRise * i * i / 1000000 + tail;
    const long ref = shape.refBase + shape.refRise * i / 1000;
    rows.push_back({static_cast<double>(i) / 10.0, milliseconds(cut), milliseconds(ref)});
  }
  return rows;
}

// Where the checker sets the reserve: the smallest margin below 90 %, the
// first of equal ones.
ReserveQuantile reserveOf(const std::vector<PlotRow>& plot) {
  ReserveQuantile at;
  for (std::size_t i = 0; i < kCompared; ++i) {
    const double margin = plot[i].refPlusMargin - plot[i].cut;
    if (i == 0 || margin < at.margin) {
      at = {plot[i].percent, plot[i].cut, plot[i].refPlusMargin, margin};
    }
  }
  return at;
}

Timeline timelineOf(const Shape& shape) {
  Timeline timeline;
  timeline.start = 0.0;
  timeline.end = static_cast<double>(kMediaSeconds);
  for (std::size_t k = 0; k < kBuckets; ++k) {
    const long step = static_cast<long>(k);
    const bool bumped = k >= shape.bumpFrom && k < shape.bumpTo;
    long cutLow = shape.cutBase + step * 37 % 11 * 400;
    long cutHigh = shape.cutBase + shape.cutRise * 6 / 10 + step * 13 % 7 * 1000;
    if (bumped) {
      cutLow += shape.cutRise / 2;
      cutHigh = shape.cutBase + shape.cutRise + shape.cutTail - step % 3 * 2000;
    }
    const long refLow = shape.refBase + step * 5 % 9 * 500;
    TimelineBucket bucket;
    bucket.hasCut = k != shape.gapAt;
    if (bucket.hasCut) {
      bucket.cutMin = milliseconds(cutLow);
      bucket.cutMax = milliseconds(cutHigh);
    }
    bucket.hasRef = true;
    bucket.refMin = milliseconds(refLow);
    bucket.refMax = milliseconds(refLow + shape.refRise * 8 / 10);
    const auto every = [k](std::size_t period) { return period != 0 && k % period == period / 2; };
    bucket.inserted = every(shape.insertEvery) ? static_cast<double>(1 + k % 3) : 0.0;
    bucket.removed = every(shape.removeEvery) ? 2.0 : 0.0;
    bucket.late = every(shape.lateEvery) ? 1.0 : 0.0;
    if (bucket.hasCut && bucket.cutMax > timeline.largestCut) {
      timeline.largestCut = bucket.cutMax;
      timeline.largestCutTime = static_cast<double>(2 * k + 1);  // the bucket's middle, s
    }
    timeline.buckets.push_back(bucket);
  }
  return timeline;
}

// The worst burst of a kind on the timeline: its bucket with the most
// operations (the first of equal ones), as one step at its start.
Burst burstOf(const Timeline& timeline, double TimelineBucket::*count) {
  Burst burst;
  for (std::size_t k = 0; k < timeline.buckets.size(); ++k) {
    const double operations = timeline.buckets[k].*count;
    if (operations > burst.operations) burst = {operations, 1.0, static_cast<double>(2 * k)};
  }
  return burst;
}

// The profile, the netSim trace and the JBM trace (and the SID file where
// `sid` names one) as the campaign hashed them: made-up sizes, and hashes of
// made-up bytes, so that they look as real ones do.
std::vector<InputFile> inputsOf(const CheckerArguments& arguments, long size) {
  std::vector<InputFile> inputs;
  const auto add = [&](const char* argument, const std::string& path, long bytes) {
    inputs.push_back(
        {argument, "conditions/" + path, static_cast<std::uint64_t>(bytes), sha256Hex(path)});
  };
  add("profile", arguments.profile, size / 4);
  add("netsim", arguments.netsim, size);
  if (arguments.sid.find('/') != std::string::npos) add("sid", arguments.sid, 12);
  add("jbm", arguments.jbm, size * 2);
  return inputs;
}

CheckerArguments argumentsOf(const std::string& folder, const std::string& sid) {
  return {folder + "/profile.dat", "1", folder + "/netsim.txt", sid, folder + "/jbm.txt"};
}

// A condition the checker finished, its numbers as its statistics block and
// result line would print them, and its diagnostics (where `explained`) as
// the campaign would make them from the same condition.
ConditionResult finished(std::size_t position, const std::string& name,
                         std::vector<std::string> labels, const std::string& folder,
                         const Shape& shape, bool explained) {
  ConditionResult condition;
  condition.position = position;
  condition.name = name;
  condition.labels = std::move(labels);
  condition.arguments = argumentsOf(folder, "48");
  condition.inputs = inputsOf(condition.arguments, 240000 + 1000 * static_cast<long>(position));
  condition.plot = plotOf(shape);
  condition.hasPlot = true;
  const ReserveQuantile reserveAt = reserveOf(condition.plot);
  const Timeline timeline = timelineOf(shape);
  CheckerNumbers numbers;
  numbers.reserve = reserveAt.margin;
  numbers.minDelay = timeline.buckets.front().cutMin;
  for (const TimelineBucket& bucket : timeline.buckets) {
    numbers.inserted += bucket.inserted;
    numbers.removed += bucket.removed;
    numbers.late += bucket.late;
    if (bucket.hasCut && bucket.cutMin < numbers.minDelay) numbers.minDelay = bucket.cutMin;
  }
  numbers.maxDelay = timeline.largestCut;
  const double operations = numbers.inserted + numbers.removed + numbers.late;
  numbers.jicoRate = operations / static_cast<double>(kNetSimEntries) * 100.0;
  numbers.cutValues = kNetSimEntries - 3;
  numbers.refValues = kNetSimEntries;
  const bool delayPassed = numbers.reserve >= 0.0;
  const bool jicoPassed = numbers.jicoRate <= 1.0;
  numbers.delayVerdict = delayPassed ? "passed" : "FAILED";
  numbers.jicoVerdict = jicoPassed ? "passed" : "FAILED";
  condition.outcome = delayPassed && jicoPassed ? Outcome::passed : Outcome::failed;
  condition.status = delayPassed && jicoPassed ? "0" : "1";
  condition.resultLine = condition.arguments.profile + ";1;" + condition.arguments.jbm + ";" +
                         reserveText(numbers.reserve) + ";" + jicoRateText(numbers.jicoRate) + ";" +
                         (delayPassed && jicoPassed ? "1" : "0");
  condition.seconds = static_cast<double>(300 + 37 * static_cast<long>(position)) / 1000.0;
  if (explained) {
    Diagnostics diagnostics;
    diagnostics.reserveText = reserveText(numbers.reserve);
    diagnostics.jicoRateText = jicoRateText(numbers.jicoRate);
    diagnostics.reserveAt = reserveAt;
    diagnostics.jico.inserted = numbers.inserted;
    diagnostics.jico.removed = numbers.removed;
    diagnostics.jico.late = numbers.late;
    diagnostics.jico.netSimEntries = static_cast<double>(kNetSimEntries);
    diagnostics.jico.insertedBurst = burstOf(timeline, &TimelineBucket::inserted);
    diagnostics.jico.removedBurst = burstOf(timeline, &TimelineBucket::removed);
    diagnostics.jico.lateBurst = burstOf(timeline, &TimelineBucket::late);
    diagnostics.timeline = timeline;
    condition.diagnostics = diagnostics;
  }
  condition.numbers = numbers;
  return condition;
}

// Passed; failed on delay; failed on JICO; an error (no numbers, no plot);
// passed with notes, a SID file and labels that need escaping; and a name
// that needs every kind of escape, whose diagnostics disagreed with its
// result line (a plot, no diagnostics).
CampaignResults campaign() {
  CampaignResults results;
  results.labelNames = {"network", "bit rate"};
  results.startTime = "2026-12-22T08:02:24Z";
  results.reportId = "0123456789abcdef0123456789abcdef";
  results.commandLine = "jbmcheck-campaign -o report -j 4 conditions.csv";
  results.campaignVersion = "1.4.0";
  results.checkerVersion = "1.4.0";
  results.checkerPath = "/usr/local/bin/jbmcheck";
  results.checkerSha256 = sha256Hex("jbmcheck 1.4.0");
  results.conditionsInFile = 6;
  results.conditionsSha256 = sha256Hex("conditions.csv");

  results.conditions.push_back(finished(0, "wifi-24k-clean", {"wifi", "24.4"}, "wifi-24k",
                                        {.cutBase = 38000,
                                         .cutRise = 30000,
                                         .cutTail = 90000,
                                         .refBase = 70000,
                                         .refRise = 20000,
                                         .bumpFrom = 41,
                                         .bumpTo = 43,
                                         .insertEvery = 17,
                                         .lateEvery = 41},
                                        true));
  results.conditions.push_back(finished(1, "lte-13k-deep-buffer", {"lte", "13.2"}, "lte-13k",
                                        {.cutBase = 52000,
                                         .cutRise = 95000,
                                         .cutTail = 60000,
                                         .refBase = 98000,
                                         .refRise = 30000,
                                         .bumpFrom = 24,
                                         .bumpTo = 30,
                                         .insertEvery = 11,
                                         .removeEvery = 29},
                                        true));
  results.conditions.push_back(finished(2, "satellite-64k-nervous", {"satellite", "64"}, "sat-64k",
                                        {.cutBase = 30000,
                                         .cutRise = 20000,
                                         .cutTail = 40000,
                                         .refBase = 80000,
                                         .refRise = 10000,
                                         .bumpFrom = 50,
                                         .bumpTo = 52,
                                         .insertEvery = 2,
                                         .removeEvery = 3,
                                         .lateEvery = 5,
                                         .gapAt = 30},
                                        true));

  ConditionResult error;
  error.position = 3;
  error.name = "lte-missing-jbm";
  error.labels = {"lte", "24.4"};
  error.arguments = argumentsOf("lte-missing", "48");
  error.inputs = inputsOf(error.arguments, 180000);
  error.inputs.back().size = 0;
  error.inputs.back().sha256.clear();  // not there when it was hashed
  error.outcome = Outcome::error;
  error.status = "255";
  error.message = "Failed to open jbmTraceFile: lte-missing/jbm.txt";
  error.seconds = 0.004;
  results.conditions.push_back(error);

  ConditionResult noted =
      finished(4, "wifi-48k-short-profile", {"wifi & mesh", "48 <wideband>"}, "wifi-48k",
               {.cutBase = 40000,
                .cutRise = 25000,
                .cutTail = 30000,
                .refBase = 90000,
                .refRise = 15000,
                .bumpFrom = 10,
                .bumpTo = 12},
               true);
  noted.arguments.sid = "wifi-48k/sid.txt";
  noted.inputs = inputsOf(noted.arguments, 250000);
  noted.notes.push_back(
      {NoteKind::shortProfile,
       "the profile holds 5400 values, but the reference model runs over 6000 packets (netSim "
       "packet indices 0 to 5999, 1 frame per packet): it takes the values again from the "
       "profile's start for the last 600 packets; the profile may be cut short, or be that of a "
       "shorter condition; check that it is the whole profile of this netSim trace"});
  noted.notes.push_back(
      {NoteKind::jbmCoverage,
       "the JBM trace's received frames span media time 0.000 s to 96.000 s, the netSim trace "
       "0.000 s to 120.000 s: 80.0 % of it; the JBM trace may be cut short, or be the trace of a "
       "shorter condition; check that the condition's JBM trace is the whole trace of this "
       "netSim trace"});
  results.conditions.push_back(noted);

  ConditionResult hostile =
      finished(5, "<b>5G</b> & \"urban\"\tcanyon \xE2\x80\xAEreversed\xE2\x80\xAC \xFF\xFE end",
               {"5g\nmmWave", "\xC3\xA9t\xC3\xA9 <32>"}, "5g-urban",
               {.cutBase = 36000,
                .cutRise = 40000,
                .cutTail = 80000,
                .refBase = 92000,
                .refRise = 25000,
                .bumpFrom = 5,
                .bumpTo = 7,
                .insertEvery = 23,
                .removeEvery = 31},
               false);
  hostile.diagnosticsError =
      "the diagnostics' reserve 3.2 disagrees with the checker's result line's 3.1";
  results.conditions.push_back(hostile);
  return results;
}

TEST(GoldenPages, IndexOfACampaign) {
  CampaignResults results = campaign();
  const std::string index = renderIndexPage(results);
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/pages/golden/index.html",
                                         testing_support::withEmbeddedNamed(
                                             index, {{assets::kPageCss, "/* page.css */\n"},
                                                     {assets::kTableCss, "/* table.css */\n"},
                                                     {assets::kIndexCss, "/* index.css */\n"},
                                                     {assets::kTableJs, "/* table.js */\n"}})),
            "OK");
  // As the campaign writes it: after each condition's page, its plot rows
  // and timeline are gone.
  for (ConditionResult& condition : results.conditions) {
    condition.plot.clear();
    if (condition.diagnostics) condition.diagnostics->timeline.buckets.clear();
  }
  EXPECT_TRUE(renderIndexPage(results) == index) << "the index read what it does not show";
}

TEST(GoldenPages, PageOfEachCondition) {
  const CampaignResults results = campaign();
  for (std::size_t k = 0; k < results.conditions.size(); ++k) {
    PageNeighbours neighbours;
    if (k > 0) neighbours.previous = results.conditions[k - 1].position;
    if (k + 1 < results.conditions.size()) neighbours.next = results.conditions[k + 1].position;
    const ConditionResult& condition = results.conditions[k];
    EXPECT_EQ(testing_support::matchGolden(
                  "tests/campaign/pages/golden/" + conditionPageName(condition.position),
                  renderConditionPage(results, condition, neighbours)),
              "OK");
  }
}

// The index.html of --explain: the page of its one condition, here the one
// with notes, as the report's only condition (its links name the report's
// other files, which the golden folder does not hold).
TEST(GoldenPages, IndexOfAnExplainedCondition) {
  CampaignResults results = campaign();
  ConditionResult condition = results.conditions[4];
  condition.position = 0;
  results.labelNames.clear();
  condition.labels.clear();
  results.explain = true;
  results.commandLine =
      "jbmcheck-campaign --explain wifi-48k/profile.txt 1 wifi-48k/netsim.txt wifi-48k/sid.txt "
      "wifi-48k/jbm.txt";
  results.conditionsInFile = 1;
  results.conditions = {condition};
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/pages/golden/explain/index.html",
                                         renderExplainPage(results, condition)),
            "OK");
}

}  // namespace
}  // namespace jbmcheck::campaign
