// The campaign's page for people (index.html): a summary, a table of all
// conditions and a section per condition with its delay distribution plot as
// inline SVG and, where the campaign could explain the condition, its delay
// timeline and its JICO operations by kind. One self-contained HTML file: its
// style and its small sorting and filtering script are inline, it loads
// nothing, and it reads in full without the script.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// The page's bytes, UTF-8. Every text from `results` is HTML-escaped, and
// every character of it that would not show as itself is shown as a visible
// escape (campaign/visible_text.h): the control characters below U+0020 as on
// standard error (\n, \r, \t, \xhh), DEL, the C1 controls, the
// noncharacters and the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) as <U+XXXX>, and bytes that are not
// UTF-8 as U+FFFD; so any name, label or message gives a valid page, and none
// can hide or reorder what it shows.
//
// What tests and scripts can rely on:
//   #count-total, #count-passed, #count-failed, #count-errors, #count-notes
//     (conditions with plausibility notes): the summary's counts, each with
//     data-count;
//   #worst-reserve, #worst-jico-rate (data-value when there is a value),
//     #start-time, #command-line, #campaign-version, #checker-version;
//   #checker-path (the checker that ran) and #checker-sha256 (its file's
//     SHA-256, or "(not read)"), each as its text;
//   #shard[data-index=K][data-count=N]: "K/N of the conditions file's M
//     conditions" (0/1 for a whole campaign), and #conditions-sha256, the
//     SHA-256 of the conditions file's bytes, or "(not read)";
//   p#partial in the header, only when the report is a partial merge:
//     "partial report: shards 1, 2 missing" ("shard 1" for one; the missing
//     shards' K as listed, from the cut the shards were run with);
//   table#conditions: a header row of th[data-key][data-type="text"|"number"]
//     and one tbody row per condition, failures and errors first, each in the
//     order of the conditions file: tr#row-P[data-position=P][data-outcome],
//     its cells td.KEY (KEY as the header's data-key; numeric cells also
//     td.num with data-value, left out where the number is missing);
//   section#cP.condition[data-position=P][data-outcome][data-has-plot="1"|"0"]
//     in the table's order, holding one svg.plot when it has plot data and
//     p.no-plot when not, and its notes as ul.notes li[data-kind];
//   p.diagnostics-error in the section when the condition's diagnosticsError
//     is not empty;
//   in each section, a table.inputs with one tbody row per checker argument,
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
//       largestCutTime;
//     - in the table.jico-breakdown: tbody rows tr[data-kind="inserted"|
//       "removed"|"late"] and a tfoot row tr[data-kind="total"], each with
//       data-count (the operations) and data-share (count / netSimEntries *
//       100, in percentage points of the JICO rate; the total's is the rate,
//       its counts added in the checker's order), shortest texts that read
//       back as the doubles, and a td.burst with the kind's worst burst
//       ("N operations over S steps from media time T s" or "none").
// Numbers are written by printf in the C locale, which the campaign never
// changes, and by std::to_chars; coordinates in tenths of a px: the same
// results give the same bytes. A timeline of 600 buckets takes a few tens of
// KB.
// Data keys: name, label0, label1, ... (one per label column), outcome,
// status, reserve, jicoRate, inserted, removed, late, delayVerdict,
// jicoVerdict, notes, seconds. A fragment #sort=KEY sorts the table by that column
// in ascending order, #sort=-KEY in descending order, missing numbers last.
// REQUIRES: the positions of the conditions are distinct.
std::string renderHtmlReport(const CampaignResults& results);

// "conditions/000123.html": the page of condition `position`, relative to the
// output folder.
std::string conditionPageName(std::size_t position);

// The conditions before and after one in the report's order, by position.
struct PageNeighbours {
  std::optional<std::size_t> previous;
  std::optional<std::size_t> next;
};

// One condition's page, its links to its neighbours on one line
// `<nav class="neighbours">...</nav>`.
std::string renderConditionPage(const CampaignResults& campaign, const ConditionResult& condition,
                                const PageNeighbours& neighbours);

// `page` with its neighbours' links replaced; false when it holds no such
// line exactly once.
bool withNeighbours(std::string_view page, const PageNeighbours& neighbours, std::string& out);

// index.html: the summary and the table, from the rows only.
std::string renderIndexPage(const CampaignResults& results);

}  // namespace jbmcheck::campaign
