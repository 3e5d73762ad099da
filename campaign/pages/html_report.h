// The campaign's pages for people: index.html, a summary and a table of all
// conditions, and a page per condition (conditions/NNNNNN.html) with its
// delay distribution plot as inline SVG and, where the campaign could explain
// the condition, its delay timeline and its JICO operations by kind; with
// --explain, index.html is the page of its one condition. The index is one
// self-contained HTML file: its style and its sorting, filtering and paging
// script inline, loading nothing; it reads in full without its script, which
// shows the table a page of 100 rows at a time, so that thousands of rows
// open at once (campaign/pages/assets/table.js says what it does). The
// condition pages link their style and the script that draws their charts,
// two files of their folder written once (kConditionStyleName,
// kConditionScriptName) rather than copied into each page, which they would
// take some 40 % of; both load from file://.
//
// Every text from the results is HTML-escaped, and every character of it
// that would not show as itself is shown as a visible escape
// (campaign/records/visible_text.h): the control characters below U+0020 as on
// standard error (\n, \r, \t, \xhh), DEL, the C1 controls, the
// noncharacters and the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) as <U+XXXX>, and bytes that are not
// UTF-8 as U+FFFD; so any name, label or message gives a valid page, and none
// can hide or reorder what it shows. Numbers are written by printf in the C
// locale, which the campaign never changes, and by std::to_chars;
// coordinates in tenths of a px: the same results give the same bytes.
//
// What tests and scripts can rely on, in index.html:
//   #count-total, #count-passed, #count-failed, #count-errors, #count-noted
//     (only under --strict or where a condition is noted), #count-notes
//     (conditions with plausibility notes): the summary's counts, each an li
//     with data-count holding an a.filter that filters the table to them
//     (#outcome=%3Dfailed, #notes=%3E0, ...; #count-total's to all);
//   #worst-reserve, #worst-jico-rate (data-value when there is a value):
//     the value, the first 5 conditions with it (the conditions file's
//     order) as links to their pages, and for more an a.filter "and N more"
//     that filters the table to all of them (#reserve=%3C%3D-3);
//   #start-time, #command-line, #campaign-version, #checker-version;
//   #checker-path (the checker that ran) and #checker-sha256 (its file's
//     SHA-256, or "(not read)"), each as its text;
//   #shard[data-index=K][data-count=N]: "K/N of the conditions file's M
//     conditions" (0/1 for a whole campaign), and #conditions-sha256, the
//     SHA-256 of the conditions file's bytes, or "(not read)";
//   p#partial in the header, only when the report is a partial merge:
//     "partial report: shards 1, 2 missing" ("shard 1" for one; the missing
//     shards' K as listed, from the cut the shards were run with);
//   table#pass-rates, where there are label columns: a tr[data-key=labelK]
//     per label column, holding an li[data-passed][data-total] per value (the
//     first 40 in the conditions file's order, then li.more "and N more
//     values"), each an a.filter to the conditions with that value
//     (#NAME=%3DVALUE, NAME the label's key in the fragment: its name, or
//     label.NAME where that is another key of the table; see table.js);
//   table#conditions: a header row of th[data-key][data-type="text"|"number"]
//     and one tbody row per condition, failures and errors first, each in the
//     order of the conditions file: tr#row-P[data-position=P][data-outcome],
//     its first cell th[scope=row] holding the link to the condition's page
//     (its href conditionPageName(P)), then a td per further heading in the
//     headings' order; numeric cells are td.num with data-value (left out
//     where the number is missing), the notes' count td.has-notes where it is
//     not 0, and the message column's td.message the first line of the error
//     message (where there is none the first note, "KIND: TEXT"; of a noted
//     condition the first that --strict counted) and a span.diagnostics-error
//     with the diagnostics' error;
//   with the script: the table's data-ms and data-action, what the last
//     handler took in ms, its layout included ("load", "sort", "filter",
//     "page", "row", "fragment"), #shown ("N of M conditions") and
//     #page-status ("rows 1\u2013100, page 1 of 3"), p#fragment-notice above
//     the controls, hidden unless the fragment has parts the table cannot
//     use ("unknown filter key: set", ...; "; " between them); the rows of the page shown
//     are the first rows of the table's body, in the order asked for, and
//     every other row is hidden (by its hidden attribute, or by the style
//     sheet past the 100th).
// In a condition's page:
//   its title "NAME: OUTCOME"; a#to-index, to ../index.html#row-P (the script
//     then shows the page of rows that holds it); the line
//     `<nav class="neighbours">...</nav>` with a[rel=prev] and a[rel=next]
//     (a span.none where there is no such neighbour); h1#condition-name;
//   section#cP.condition[data-position=P][data-outcome][data-has-plot="1"|"0"]
//     holding one svg.plot when it has plot data and p.no-plot when not, and
//     its notes as ul.notes li[data-kind], p.message, p.diagnostics-error when
//     the condition's diagnosticsError is not empty, pre.result-line, and
//     a.to-table to its row in the index;
//   in the section, a table.inputs with one tbody row per checker argument,
//     tr[data-argument="profile"|"framesPerPacket"|"netsim"|"sid"|"jbm"] in
//     that order, its cells td.written (the argument as the conditions file
//     writes it), td.path (the file as the checker was given it), td.size
//     (data-value: the file's size in bytes) and td.sha256 (its SHA-256, or
//     "(not read)"); the last three are empty for an argument that names no
//     file that was hashed (framesPerPacket, a SID size, a run not started);
//   where the condition has diagnostics:
//     - in its svg.plot a path.reserve-mark[data-percent][data-margin] (both
//       "%.1f", as the result line prints the reserve) whose first segment
//       runs at the reserve's percent from the CuT's delay to the reference's
//       + 60 ms, and under the plot .reserve-caption ("Reserve set at the P %
//       quantile: ..."); the svg.plot and its figcaption sit in a
//       figure.plot-figure (without diagnostics the plot is as it was);
//     - a div.diagnostics holding one svg.timeline[data-buckets=N] (or
//       p.no-timeline when the timeline has no bucket) and one
//       table.jico-breakdown;
//     - in the svg.timeline: path.ref and path.cut, the bands from each
//       bucket's smallest to its largest delay (media time on x, delay in ms
//       on y, drawn up to above the largest CuT delay); path.ins, path.rem,
//       path.late, a bar per bucket with operations of that kind; and one
//       circle.largest-cut[data-value][data-time] at the largest CuT delay
//       (where it and its time are finite), data-value and data-time the
//       shortest texts that read back as Timeline::largestCut and
//       largestCutTime; its opening and closing tags each begin a line;
//     - in the table.jico-breakdown: tbody rows tr[data-kind="inserted"|
//       "removed"|"late"] and a tfoot row tr[data-kind="total"], each with
//       data-count (the operations) and data-share (count / netSimEntries *
//       100, in percentage points of the JICO rate; the total's is the rate,
//       its counts added in the checker's order), shortest texts that read
//       back as the doubles, and a td.burst with the kind's worst burst
//       ("N operations over S steps from media time T s" or "none").
// In the index.html of --explain (renderExplainPage), the page of its one
// condition: its title "NAME: OUTCOME"; #start-time, h1#condition-name
//   [data-outcome], #campaign-version, #checker-version, #checker-path,
//   #checker-sha256 and #command-line, each as its text; nav.report-files,
//   links relative to the report's folder to results.csv, results.json,
//   results.xml and, where the condition has them, its plot copy
//   (plots/NNNNNN.csv) and diagnostics copy (diagnostics/NNNNNN.json); then
//   the condition's section#cP as in its condition page, without a.to-table.
//   No link leaves the folder or leads to an index, and nothing of a
//   campaign's shards or conditions file is shown.
// A timeline of 600 buckets takes a few tens of KB.
// Data keys of the table, in its columns' order: name, outcome, label0,
// label1, ... (one per label column), status, reserve, jicoRate, inserted,
// removed, late, delayVerdict, jicoVerdict, notes, seconds, message. A
// fragment #sort=KEY sorts the table by that column in ascending order,
// #sort=-KEY in descending order, missing numbers last; &KEY=TEXT filters it;
// a label's KEY there is its name (table.js and docs/formats.md say how).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// "conditions/000123.html": the page of condition `position`, relative to
// the output folder (more digits from position 1000000 on).
std::string conditionPageName(std::size_t position);

// The folder of the condition pages, relative to the output folder, and the
// two files its pages share, written once beside them (condition.css:
// page.css and condition.css of campaign/pages/assets/; condition.js, which
// draws the charts): every page links them by their names alone, the
// index.html of --explain by the folder's path and their names.
inline constexpr std::string_view kConditionsFolder = "conditions/";
inline constexpr std::string_view kConditionStyleName = "condition.css";
inline constexpr std::string_view kConditionScriptName = "condition.js";
inline constexpr const char* kConditionSharedNames[] = {"condition.css", "condition.js"};

// The text of kConditionStyleName and of kConditionScriptName.
std::string conditionStyleSheet();
std::string_view conditionScript();

// A condition page's neighbours: positions, in the report's order (the
// conditions file's).
struct PageNeighbours {
  std::optional<std::size_t> previous;
  std::optional<std::size_t> next;
};

// One condition's page, titled by the condition's name: its facts, notes,
// messages, result line, plot, timeline, JICO breakdown and inputs, a link
// back to its row of ../index.html and links to its neighbours' pages, on a
// line of their own, `<nav class="neighbours">...</nav>\n`, that holds
// nothing else. `campaign` gives the header's facts (labelNames, startTime,
// the versions, the checker, conditionsInFile, explain); its `conditions` is
// not read.
std::string renderConditionPage(const CampaignResults& campaign, const ConditionResult& condition,
                                const PageNeighbours& neighbours);

// The index.html of --explain: the page of its one condition, `condition`,
// as the report's folder holds it beside results.csv, results.json,
// results.xml and the condition's copies, all linked by paths relative to
// the folder: the section renderConditionPage draws (plot, reserve mark,
// timeline, JICO breakdown, notes, inputs) without its link to a table, under
// a header of the run's facts (start, versions, checker, command line) from
// `results`, whose `conditions` is not read. REQUIRES: `condition` holds its
// plot rows and its timeline (a campaign frees them; report_files.h reads
// them back from the copies).
std::string renderExplainPage(const CampaignResults& results, const ConditionResult& condition);

// `page`, as renderConditionPage wrote it, with its neighbour links replaced
// by those of `neighbours`, into `out`: a merge copies the shards' pages,
// whose neighbours differ from the merged report's. `out` may be the string
// that `page` views. Returns false, leaving `out` as it was, when `page`
// holds no line of neighbour links or more than one.
bool withNeighbours(std::string_view page, const PageNeighbours& neighbours, std::string& out);

// `page`, as renderConditionPage wrote it, with the report id of its head
// replaced by `reportId` (added after the charset where it has none), into
// `out`: a merge's copies of the shards' pages are of the merged report.
// `out` may be the string that `page` views. Returns false, leaving `out` as
// it was, when `page` has no head that begins as the campaign's pages do.
bool withReportId(std::string_view page, std::string_view reportId, std::string& out);

// index.html: the summary, the pass rates by label and the table, from each
// condition's row fields only: neither `plot` nor the diagnostics are read
// (a campaign frees them once the condition's page is written; hasPlot says
// whether there was plot data). Each row links its condition's page.
// REQUIRES: the positions of the conditions are distinct.
std::string renderIndexPage(const CampaignResults& results);

}  // namespace jbmcheck::campaign
