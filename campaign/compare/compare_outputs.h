// The outputs of a comparison of two campaigns' reports (compare.h), and the
// commands that make them: `jbmcheck-campaign --compare BASELINE CANDIDATE`
// and a campaign run with `--baseline DIR`.
//
// The comparison's folder holds comparison.csv, comparison.json,
// comparison.xml (JUnit) and index.html, and like a campaign's report it is
// replaced as a whole (output_folder.h): the files are written into a fresh
// folder beside it, which then takes its place, so that a reader sees the
// old comparison or the new one, never a part. The page is written as it is
// made, a pair's section at a time from that pair's plot and diagnostics
// copies, so that a comparison holds no more than two conditions' plots and
// timelines at once however many it compares.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "campaign/compare/compare.h"
#include "campaign/output/output_folder.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// What a comparison reads of one side: its results.json, which names the
// plot and diagnostics copies that the page reads pair by pair.
struct ComparedReport {
  std::string folder;  // as given
  CampaignResults results;
  std::vector<bool> hasPlot;         // per condition: it has a plot copy
  std::vector<bool> hasDiagnostics;  // per condition: it has a diagnostics copy
};

// Reads FOLDER/results.json. Returns false, with `error` naming the file and
// what is wrong, when it cannot be read or is not a campaign's results.
bool readComparedReport(const std::string& folder, ComparedReport& report, std::string& error);

// What the page draws of one condition of one side.
struct ConditionDrawing {
  std::vector<PlotRow> plot;         // empty when it has no plot data
  std::optional<Timeline> timeline;  // none when it has no diagnostics
};

// Reads the plot and diagnostics copies of condition `index` of `report`,
// where it has them, and checks that each names that condition. Returns
// false, with `error` naming the file, when one cannot be read or names
// another condition.
bool readConditionDrawing(const ComparedReport& report, std::size_t index,
                          ConditionDrawing& drawing, std::string& error);

// Everything the outputs are written from.
struct ComparedCampaigns {
  ComparedReport baseline;
  ComparedReport candidate;
  Comparison comparison;
  std::string commandLine;  // of the comparison
};

// comparison.csv: a header (`name`, each of the comparison's label columns,
// `change`, `verdict`, then `baselineOutcome`, `candidateOutcome`,
// `baselineStatus`, `candidateStatus`, and for each of reserve, jicoRate,
// inserted, removed and late the baseline's, the candidate's and the change:
// `baselineReserve`, `candidateReserve`, `reserveChange`, ...; then
// `notesAdded`, `notesRemoved`, `inputsDiffer`, `regressedBy`, `improvedBy`
// (their words separated by blanks: kinds of note; profile, framesPerPacket,
// netsim, sid; verdict, reserve, jicoRate), `baselinePosition`,
// `candidatePosition`) and one RFC 4180 record per pair in the comparison's
// order. Numbers as the checker prints them, changes with a sign ("+10.0",
// "-0.5", "0.0"); empty where a side has none.
std::string renderComparisonCsv(const ComparedCampaigns& compared);

// comparison.json: the comparison (its version, command line and
// tolerances), each side (folder, campaign and checker versions, checker path
// and SHA-256, start time, command line, shard, partial, conditions), the
// checker difference, the label columns, the summary and the pairs, each with
// its name, labels, change, verdict, regressedBy and improvedBy, each side's
// position, outcome, status, numbers, note kinds and message (null for a side
// without the condition), the changes of the numbers (null unless both sides
// have them), the note kinds added and removed and the inputs that differ.
// Texts that are not UTF-8 have their bytes in a twin, as results.json's
// (results_json.h).
std::string renderComparisonJson(const ComparedCampaigns& compared);

// comparison.xml: one JUnit test case per pair, in the comparison's order,
// classname "jbmcheck-compare" and a level per label column as results.xml
// has them; a regression is a <failure type="regression"> whose message is
// its changeText, an added or removed pair or one whose inputs differ is
// <skipped> with why; the suite's properties name both sides' campaign and
// checker versions, checker SHA-256s and command lines, and the tolerances.
// Texts as results.xml writes them (results_xml.h).
std::string renderComparisonXml(const ComparedCampaigns& compared);

// The order of the page's table and sections: the regressed pairs, then the
// improved ones, those whose inputs differ, the added, the removed and the
// unchanged ones, each in the comparison's order.
std::vector<std::size_t> comparisonPageOrder(const Comparison& comparison);

// The page, in three parts: what comes before the sections (the summary,
// both sides' versions and command lines, a note where their checkers
// differ, the tolerances and the table), a section per pair, and the end.
// What tests and scripts can rely on:
//   #count-total, #count-regressed, #count-improved, #count-unchanged,
//     #count-added, #count-removed, #count-inputs-differ, each with
//     data-count;
//   table#sides: tr[data-key="folder"|"campaignVersion"|"checkerVersion"|
//     "checkerPath"|"checkerSha256"|"startTime"|"commandLine"|"conditions"]
//     with td.baseline and td.candidate; p#different-checkers where the
//     checkers differ; #tolerance-reserve and #tolerance-jico-rate, "off" or
//     the tolerance (data-value);
//   table#pairs: a header row of th[data-key][data-type="text"|"number"] and
//     a tbody row per pair in the page's order, tr#row-K[data-index=K]
//     [data-change] (K its index in the comparison; data-change the change's
//     word with '-' for the blank), its cells td.KEY, numeric ones td.num
//     with data-value where there is a number. Keys: name, label0, ...,
//     change, verdict, baselineOutcome, candidateOutcome, baselineReserve,
//     candidateReserve, reserveChange, baselineJicoRate, candidateJicoRate,
//     jicoRateChange, insertedChange, removedChange, lateChange, notesAdded,
//     notesRemoved, inputsDiffer. #sort=KEY sorts by that column ascending,
//     #sort=-KEY descending, missing numbers last; a box under each text
//     heading filters the rows (with the script; the page reads in full
//     without it);
//   section#pK.pair[data-index=K][data-change] per pair in the page's order,
//     holding an svg.distributions with polyline.cut-baseline and
//     polyline.cut-candidate (the sides' CuT delay distributions, where they
//     have plot data), polyline.ref (the reference + 60 ms) and, where the
//     baseline's differs, polyline.ref-baseline; or p.no-plot when neither
//     side has plot data; and an svg.timelines of two panels on the same
//     axes, g.panel[data-side="baseline"] above g.panel[data-side=
//     "candidate"], each with path.ref and path.cut bands (from each span's
//     smallest to its largest delay) or text.no-timeline; or p.no-timeline
//     when neither side has a timeline.
std::string renderComparisonPageHead(const ComparedCampaigns& compared);
std::string renderPairSection(const ComparedCampaigns& compared, std::size_t pairIndex,
                              const ConditionDrawing* baseline, const ConditionDrawing* candidate);
std::string renderComparisonPageEnd();

// The axes both sides of a pair are drawn on, computed before any markup.
struct PairAxes {
  // The distributions' delay axis, from 0 to 1.05 times the largest finite
  // delay of the curves of both sides (1 where there is none above 0).
  double delayEnd = 1.0;
  // The timelines' media time axis: from the earlier start to the later end
  // of both timelines.
  double timeStart = 0.0;
  double timeEnd = 1.0;
  // Their delay axis: from the smaller of 0 and the lowest delay of both to
  // 1.05 times the highest.
  double delayLow = 0.0;
  double delayHigh = 1.0;
};

PairAxes pairAxes(const ConditionDrawing* baseline, const ConditionDrawing* candidate);

// The timeline's buckets gathered into `columns` spans of equal width over
// [start, end): each column holds the extremes of the buckets whose middle
// falls in it (one before the start in the first, one at or past the end in
// the last), so that no peak is lost. REQUIRES: columns > 0.
std::vector<TimelineBucket> timelineColumns(const Timeline& timeline, double start, double end,
                                            std::size_t columns);

// Writes comparison.csv, comparison.json, comparison.xml and index.html into
// `dir`, reading the copies of each pair as its section is written. Returns
// false, with `error`, when a copy cannot be read or a file written; the
// files are then unspecified (the caller's fresh folder is removed).
bool writeComparisonFiles(const std::string& dir, const ComparedCampaigns& compared,
                          std::string& error);

// The exit statuses of a comparison.
inline constexpr int kCompareNoRegression = 0;
inline constexpr int kCompareRegression = 1;
inline constexpr int kCompareUnreadable = 2;  // a side, or a copy, could not be read; not written
inline constexpr int kCompareUsage = 64;      // the output folder refused

struct CompareSettings {
  std::string baseline;  // the folders of the two reports
  std::string candidate;
  std::string output;  // the comparison's folder
  bool force = false;  // replace an output folder that holds other files
  Tolerances tolerances;
  std::string commandLine;
};

// --compare: reads both reports, writes the comparison into its folder, and
// prints on standard error a warning where the checkers differ, a line per
// regression (regressionLines) and the summary ("...; comparison:
// OUT/index.html"). Returns the comparison's exit status.
int compareReports(const CompareSettings& settings);

// The folder --baseline writes its comparison into, beside the report:
// `reportFolder` (its trailing slashes left out) and "-compare".
std::string baselineComparisonFolder(const std::string& reportFolder);

// --baseline: a comparison of the campaign's report with an earlier one.
// prepare() comes before any run, so that a baseline that cannot be read or
// a comparison folder that is refused costs no run; finish() after the
// campaign has written its report.
class BaselineComparison {
 public:
  BaselineComparison() = default;
  BaselineComparison(const BaselineComparison&) = delete;
  BaselineComparison& operator=(const BaselineComparison&) = delete;

  // Reads the baseline, refuses a baseline that is the report's folder or
  // lies in it (the report replaces it), and opens and locks the
  // comparison's folder, settings.output. Returns -1 to go on, or the exit
  // status to end with (2: the baseline cannot be read; 64: refused), its
  // message printed.
  int prepare(const CompareSettings& settings, const std::string& reportFolder);

  // When the campaign put a new report in place (its folder is another than
  // at prepare()), compares it with the baseline and returns the
  // comparison's status; otherwise returns `campaignStatus`, comparing
  // nothing. REQUIRES: prepare() returned -1.
  int finish(int campaignStatus);

 private:
  CompareSettings settings_;
  std::string reportFolder_;
  ComparedReport baseline_;
  OutputFolder folder_;
  bool reportExisted_ = false;
  dev_t reportDevice_ = 0;
  ino_t reportInode_ = 0;
};

}  // namespace jbmcheck::campaign
