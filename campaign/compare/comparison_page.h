// The comparison's pages for people: index.html, a summary of the two
// campaigns and a table of the pairs, each row's name linking its pair's
// page; and a page per pair, pairs/NNNNNN.html, with its facts and its two
// charts (campaign/pages/comparison_charts.h). Keeping the charts off the
// index keeps it quick to open for many thousand pairs. Like the campaign's
// pages each is a self-contained file, its style (and the index's script)
// inline, loading nothing, that reads in full without its script (the
// campaign's table.js sorts, filters and pages the index's table); their
// head, names, numbers and texts are written by the campaign's page parts
// (campaign/pages/page_markup.h, campaign/records/visible_text.h).
//
// The index is written whole, a pair's page a pair at a time, so that its
// writer holds no more than one pair's drawings at a time.
// What tests and scripts can rely on:
//   #count-total, #count-regressed, #count-improved, #count-unchanged,
//     #count-added, #count-removed, #count-inputs-differ, each with
//     data-count;
//   table#sides: tr[data-key="folder"|"campaignVersion"|"checkerVersion"|
//     "checkerPath"|"checkerSha256"|"startTime"|"commandLine"|"conditions"]
//     with td.baseline and td.candidate; p#different-checkers where the
//     checkers differ; p#partial-merge where a side is a partial merge
//     (--allow-partial); #tolerance-reserve and #tolerance-jico-rate, "off" or
//     the tolerance (data-value);
//   #count-* link to the fragments that filter the table to what they count
//     (a.filter, as the campaign's summary does);
//   table#pairs.paged: a header row of th[data-key][data-type="text"|
//     "number"] and a tbody row per pair in the page's order,
//     tr#row-K[data-change] (K its index in the comparison; data-change the
//     change's word with '-' for the blank), a th holding the name and a
//     link to the pair's page, pairs/NNNNNN.html (pairPageName of the row's
//     place in the page's order), then a td per other column, td.change and
//     td.reason (reasonText) among them, numeric ones with data-value where
//     there is a number (as the page's script reads it: "Infinity" and
//     "-Infinity" for the infinities, none for NaN). Keys: name, change,
//     reason, verdict, label0, ..., baselineOutcome, candidateOutcome,
//     baselineReserve, candidateReserve, reserveChange, baselineJicoRate,
//     candidateJicoRate, jicoRateChange, insertedChange, removedChange,
//     lateChange, notesAdded, notesRemoved, notesCounted, inputsDiffer. The
//     URL fragment keeps the view as the campaign's index does
//     (docs/formats.md): #sort=-reserveChange, #change=%3Dworse&page=2, a
//     label by its name; #row-K shows the page that holds row K (all with
//     the script; the page reads in full, every row, without it);
//   on a pair's page: a#to-index and a.to-table to ../index.html#row-K,
//     nav.neighbours with a[rel=prev] and a[rel=next] to the pages before
//     and after it (span.none at either end), and
//   section#pK.pair[data-index=K][data-change], the pair's,
//     holding an svg.distributions with polyline.cut-baseline and
//     polyline.cut-candidate (the sides' CuT delay distributions, where they
//     have plot data), polyline.ref (the reference + 60 ms) and, where the
//     baseline's differs, polyline.ref-baseline; or p.no-plot when neither
//     side has plot data; and an svg.timelines of two panels on the same
//     axes, g.panel[data-side="baseline"] above g.panel[data-side=
//     "candidate"], each with path.ref and path.cut bands (from each span's
//     smallest to its largest delay) or text.no-timeline; or p.no-timeline
//     when neither side has a timeline. The drawings' titles cut a name of
//     more than 60 characters, as the condition's page does (cutNameHtml).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/compare/compared_reports.h"

namespace jbmcheck::campaign {

// The order of the index's table and of the pairs' pages: the regressed pairs, then the
// improved ones, those whose inputs differ, the added, the removed and the
// unchanged ones, each in the comparison's order.
std::vector<std::size_t> comparisonPageOrder(const Comparison& comparison);

// The index up to its script: the summary and the table.
std::string renderComparisonPageHead(const ComparedCampaigns& compared);

// The section of pair `pairIndex` on its page, drawn from each side's
// drawing (nullptr for a side without the condition).
std::string renderPairSection(const ComparedCampaigns& compared, std::size_t pairIndex,
                              const ConditionDrawing* baseline, const ConditionDrawing* candidate);

// The page after its table.
std::string renderComparisonPageEnd();

// "pairs/NNNNNN.html": the page of the pair at `position` of the page's
// order (comparisonPageOrder), relative to the comparison's folder.
std::string pairPageName(std::size_t position);

// The page of the pair at `position` of `order` (comparisonPageOrder): its
// section (renderPairSection), a link to its row of the index and to the
// pages before and after it in `order`.
std::string renderPairPage(const ComparedCampaigns& compared, const std::vector<std::size_t>& order,
                           std::size_t position, const ConditionDrawing* baseline,
                           const ConditionDrawing* candidate);

}  // namespace jbmcheck::campaign
