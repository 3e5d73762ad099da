/*
 * Builds the comparison's HTML as strings: an index page with the summary, both sides and a table
 * of the pairs, and a page for each pair with its facts and drawings. Two numbers for a pair must
 * be kept apart. Its index in comparison.pairs names the anchors and ids, while its position in
 * the order of comparisonPageOrder names its page file. The index page is finished by calling
 * renderComparisonPageHead and then renderComparisonPageEnd, whereas renderPairPage returns a
 * whole document. The small helpers append to one growing string, so the order of the calls is the
 * order on the page.
 */
#include "campaign/compare/comparison_page.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

#include "campaign/compare/comparison_fields.h"
#include "campaign/pages/page_assets.h"
#include "campaign/pages/page_markup.h"
#include "campaign/records/visible_text.h"

namespace jbmcheck::campaign {

namespace {

// "inputs differ" as an attribute value and a CSS selector take it.
std::string changeSlug(Change change) {
  std::string slug = changeWord(change);
  std::replace(slug.begin(), slug.end(), ' ', '-');
  return slug;
}

std::string codeHtml(std::string_view text) { return "<code>" + htmlText(text) + "</code>"; }

// A count of the summary; with `filter`, a link to the fragment that shows
// only the rows it counts (table.js: "change=%3Dregressed").
void appendCount(std::string& out, const char* id, std::size_t count, const char* what,
                 const char* filter = nullptr) {
  out += "<li id=\"";
  out += id;
  out += "\" data-count=\"" + std::to_string(count) + "\">";
  // The filter and the words after the count are put in as they are, so callers must pass text
  // that is already fit for an attribute and for HTML.
  if (filter != nullptr) out += "<a class=\"filter\" href=\"#" + std::string(filter) + "\">";
  out += "<b>" + std::to_string(count) + "</b> ";
  out += what;
  if (filter != nullptr) out += "</a>";
  out += "</li>\n";
}

std::string conditionsHtml(const CampaignResults& r) {
  // Builds a phrase such as "12 conditions, shard 2/4, a partial merge". A shard count of 1 means
  // that the campaign was not split, so the shard is then left out.
  std::string text = std::to_string(r.conditions.size()) +
                     (r.conditions.size() == 1 ? " condition" : " conditions");
  if (r.shardCount != 1) {
    text += ", shard " + std::to_string(r.shardIndex) + "/" + std::to_string(r.shardCount);
  }
  if (r.partial) text += ", a partial merge";
  return text;
}

std::string sideTextHtml(const SideText& text, const CampaignResults& results) {
  const std::string& value = results.*text.text;
  switch (text.shown) {
    case SideText::code:
      return codeHtml(value);
    case SideText::sha256:
      return hashHtml(value);
    // Plain texts leave the switch for the return below. As there is no default case, a compiler
    // that checks switches over enums can point at a Shown value added later.
    case SideText::plain:
      break;
  }
  return htmlText(value);
}

void appendSideRow(std::string& out, const char* key, const char* heading,
                   const std::string& baselineHtml, const std::string& candidateHtml) {
  // Both cells arrive as finished HTML and are not escaped again; the callers do that through
  // codeHtml, sideTextHtml or conditionsHtml.
  out += "<tr data-key=\"";
  out += key;
  out += "\"><th scope=\"row\">";
  out += heading;
  out += "</th><td class=\"baseline\">" + baselineHtml + "</td><td class=\"candidate\">" +
         candidateHtml + "</td></tr>\n";
}

void appendSides(std::string& out, const ComparedCampaigns& compared) {
  const CampaignResults& b = compared.baseline.results;
  const CampaignResults& c = compared.candidate.results;
  out +=
      "<table id=\"sides\">\n<thead><tr><th scope=\"col\"></th><th "
      "scope=\"col\">baseline</th><th scope=\"col\">candidate</th></tr></thead>\n<tbody>\n";
  // The folder has a row of its own because it belongs to ComparedReport, while kSideTexts can
  // only point at members of CampaignResults.
  appendSideRow(out, "folder", "report", codeHtml(compared.baseline.folder),
                codeHtml(compared.candidate.folder));
  for (const SideText& text : kSideTexts) {
    appendSideRow(out, text.key, text.heading, sideTextHtml(text, b), sideTextHtml(text, c));
  }
  appendSideRow(out, "conditions", "conditions", conditionsHtml(b), conditionsHtml(c));
  out += "</tbody>\n</table>\n";
}

void appendTolerance(std::string& out, const char* id, const char* what,
                     const std::optional<double>& tolerance, const char* unit) {
  out += "<dt>" + std::string(what) + "</dt><dd id=\"" + id + "\"";
  // The data value is an attribute, so it has to be added before the tag is closed on the next
  // line. With no tolerance the attribute is missing and the text reads off.
  if (tolerance) appendDataValue(out, *tolerance);
  out += '>';
  out += tolerance ? toleranceText(tolerance) + " " + unit : std::string("off");
  out += "</dd>\n";
}

// The table's columns after the name, the change, the reason, the verdict
// and the labels, in order.
struct Column {
  // Given to appendHeading as the column's key. The filter links of the summary name columns by
  // such keys, as with notesCounted, so a renamed key needs its links changed too.
  const char* key;
  // True for the columns whose cells appendNumberCell writes, false for those of appendTextCell.
  bool numeric;
  // Already HTML, as the entities for the Greek delta show, so it is written without escaping.
  const char* headingHtml;
};

// These headings must follow the order in which appendTableRow writes its cells after the labels:
// two outcomes, three cells each for reserve and JICO rate, one each for inserted, removed and
// late, then four lists, 15 in all. A field added to kNumberFields adds a cell to the rows by
// itself, but its heading has to be added here by hand.
constexpr Column kColumns[] = {
    {"baselineOutcome", false, "baseline"},
    {"candidateOutcome", false, "candidate"},
    {"baselineReserve", true, "reserve, baseline (ms)"},
    {"candidateReserve", true, "reserve, candidate (ms)"},
    {"reserveChange", true, "&#916; reserve (ms)"},
    {"baselineJicoRate", true, "JICO rate, baseline (%)"},
    {"candidateJicoRate", true, "JICO rate, candidate (%)"},
    {"jicoRateChange", true, "&#916; JICO rate (points)"},
    {"insertedChange", true, "&#916; inserted"},
    {"removedChange", true, "&#916; removed"},
    {"lateChange", true, "&#916; late"},
    {"notesAdded", false, "notes added"},
    {"notesRemoved", false, "notes removed"},
    {"notesCounted", false, "notes counted"},
    {"inputsDiffer", false, "inputs differ"},
};

// A cell of the table. Only the change and the reason have a class: the
// script knows a column by its heading, and ten thousand rows of a class per
// cell would be a megabyte.
void appendTextCell(std::string& out, std::string_view text) {
  out += "<td>" + htmlText(text) + "</td>";
}

void appendNumberCell(std::string& out, const std::optional<double>& value,
                      const std::string& text) {
  out += "<td";
  // A cell without a value has neither the data attribute nor text, which keeps a missing number
  // apart from a zero.
  if (value) appendDataValue(out, *value);
  out += ">" + text + "</td>";
}

std::optional<double> numberOf(const ConditionResult* condition, const NumberField& field) {
  // Folds two cases into one empty result: the side lacks the condition, or it has the condition
  // but no numbers for it.
  if (condition == nullptr || !condition->numbers) return std::nullopt;
  return (*condition->numbers).*field.value;
}

void appendTableRow(std::string& out, const ComparedCampaigns& compared, std::size_t index,
                    std::size_t position) {
  const PairComparison& pair = compared.comparison.pairs[index];
  const ConditionResult* b = comparedCondition(compared.baseline, pair.baseline);
  const ConditionResult* c = comparedCondition(compared.candidate, pair.candidate);
  const std::string k = std::to_string(index);
  // The row's id takes the index and the link takes the position. If pair 7 is sorted to the top,
  // its row is row-7 and its link leads to pairs/000000.html.
  out += "<tr id=\"row-" + k + "\" data-change=\"" + changeSlug(pair.change) +
         "\"><th scope=\"row\"><a href=\"" + pairPageName(position) + "\">" + nameHtml(pair.name) +
         "</a></th><td class=\"change\">" + changeWord(pair.change) + "</td><td class=\"reason\">" +
         htmlText(reasonText(pair, compared.baseline.results, compared.candidate.results)) +
         "</td>";
  // The change and the reason before the labels and the numbers: on a
  // narrow screen they are what the table's box shows beside the name
  // before it is scrolled, and at 1,400 px they are not off to the right.
  appendTextCell(out, verdictChangeWord(pair.verdict));
  for (const std::string& label : pair.labels) appendTextCell(out, label);
  appendTextCell(out, b ? outcomeWord(b->outcome) : "");
  appendTextCell(out, c ? outcomeWord(c->outcome) : "");
  for (const NumberField& field : kNumberFields) {
    const std::optional<double> change =
        pair.numbers ? std::optional<double>((*pair.numbers).*field.change) : std::nullopt;
    // The table shows both sides' numbers of the two criteria, and of the
    // JICO counts only their changes.
    if (field.change == &NumberChanges::reserve || field.change == &NumberChanges::jicoRate) {
      const std::string title = field.title;
      const std::optional<double> before = numberOf(b, field);
      const std::optional<double> after = numberOf(c, field);
      // Reserve and JICO rate get three cells, baseline, candidate and change; the other fields
      // skip this block and get the change alone. An empty cell is still written for a missing
      // number, so the later cells stay under their headings.
      appendNumberCell(out, before, before ? field.text(*before) : "");
      appendNumberCell(out, after, after ? field.text(*after) : "");
    }
    appendNumberCell(out, change, change ? signedNumberText(*change, field.text) : std::string());
  }
  appendTextCell(out, joinedWords(pair.notesAdded, ", "));
  appendTextCell(out, joinedWords(pair.notesRemoved, ", "));
  appendTextCell(out, joinedWords(pair.notesCounted, ", "));
  appendTextCell(out, joinedWords(pair.inputsDiffer, ", "));
  out += "</tr>\n";
}

void appendTable(std::string& out, const ComparedCampaigns& compared,
                 const std::vector<std::size_t>& order) {
  const Comparison& comparison = compared.comparison;
  out +=
      "<section id=\"table\">\n<h2>Conditions</h2>\n<p class=\"hint\">Regressions first, then "
      "improvements, worse and better numbers, changed inputs, added, removed and unchanged "
      "conditions, each in the candidate's order. A name leads to the condition's page of plots. "
      "Changes are the candidate's number minus the baseline's.</p>\n";
  // Leaves a div, the table and its heading row open. The headings below go into that row, and the
  // closing tags further down have to match.
  appendPagedTableStart(out, "pairs");
  appendHeading(out, "name", false, "name");
  appendHeading(out, "change", false, "change");
  appendHeading(out, "reason", false, "reason");
  appendHeading(out, "verdict", false, "verdict");
  for (std::size_t l = 0; l < comparison.labelNames.size(); ++l) {
    // The key is made from the label's number, label0 and label1 and so on, and not from its name.
    // A label that happens to be called change thus cannot take the key of a fixed column.
    appendHeading(out, "label" + std::to_string(l), false, htmlText(comparison.labelNames[l]));
  }
  for (const Column& column : kColumns) {
    appendHeading(out, column.key, column.numeric, column.headingHtml);
  }
  out += "</tr></thead>\n<tbody>\n";
  // Here n is the position, which becomes the page name, and order[n] is the index of the pair;
  // swapping them would link rows to the wrong pages.
  for (std::size_t n = 0; n < order.size(); ++n) appendTableRow(out, compared, order[n], n);
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

// "48.5 → 43.5 ms (−5.0)", one side's alone where the other has none.
std::string numberFact(const ConditionResult* b, const ConditionResult* c, const NumberField& field,
                       const std::optional<NumberChanges>& changes) {
  const std::optional<double> before = numberOf(b, field);
  const std::optional<double> after = numberOf(c, field);
  const std::string none = "<i>none</i>";
  // Both places are filled even if a side has no number: a reserve of 48.5 against none reads
  // "48.5 → none ms", with the unit once at the end and no change in brackets. The result contains
  // markup, so it must not be escaped afterwards.
  std::string text = (before ? field.text(*before) : none) + " \xE2\x86\x92 " +  // U+2192
                     (after ? field.text(*after) : none) + field.unit;
  if (changes) text += " (" + signedNumberText((*changes).*field.change, field.text) + ")";
  return text;
}

std::string outcomeFact(const ConditionResult* condition) {
  // A missing condition gets a sentence of its own, which the reader can tell from a condition
  // that is there and failed.
  if (condition == nullptr) return "<i>not in this campaign</i>";
  return std::string(outcomeWord(condition->outcome)) + ", status " + htmlText(condition->status);
}

// The pair's facts: its labels, both outcomes, what changed and why.
void appendFacts(std::string& out, const ComparedCampaigns& compared, const PairComparison& pair,
                 const ConditionResult* b, const ConditionResult* c) {
  const Comparison& comparison = compared.comparison;
  out += "<dl>\n";
  for (std::size_t l = 0; l < pair.labels.size(); ++l) {
    appendFact(out, htmlText(comparison.labelNames[l]), htmlText(pair.labels[l]));
  }
  appendFact(out, "baseline", outcomeFact(b));
  appendFact(out, "candidate", outcomeFact(c));
  if (pair.verdict != VerdictChange::none) {
    appendFact(out, "verdict", verdictChangeWord(pair.verdict));
  }
  // Joining the two sets of bits lists a criterion once, in the fixed order of criterionWords. The
  // change's word makes the heading, so a regression by verdict and reserve reads "regressed by"
  // with "verdict, reserve". With no bits set there is no such line.
  const std::string why = joinedWords(criterionWords(pair.regressedBy | pair.improvedBy), ", ");
  if (!why.empty()) appendFact(out, std::string(changeWord(pair.change)) + " by", why);
  const std::string reason =
      changeText(comparison, pair, compared.baseline.results, compared.candidate.results);
  if (!reason.empty()) appendFact(out, "what changed", htmlText(reason));
  for (const NumberField& field : kNumberFields) {
    // One side with numbers is enough for these lines, and numberFact then writes none for the
    // other side. If neither side has numbers, the lines are left out.
    if ((b && b->numbers) || (c && c->numbers)) {
      appendFact(out, field.heading, numberFact(b, c, field, pair.numbers));
    }
  }
  if (!pair.notesAdded.empty()) {
    appendFact(out, "notes added", htmlText(joinedWords(pair.notesAdded, ", ")));
  }
  if (!pair.notesRemoved.empty()) {
    appendFact(out, "notes removed", htmlText(joinedWords(pair.notesRemoved, ", ")));
  }
  if (!pair.notesCounted.empty()) {
    appendFact(out, "notes counted", htmlText(joinedWords(pair.notesCounted, ", ")));
  }
  if (!pair.inputsDiffer.empty()) {
    appendFact(out, "inputs differ", joinedWords(pair.inputsDiffer, ", "));
  }
  out += "</dl>\n";
}

}  // namespace

std::vector<std::size_t> comparisonPageOrder(const Comparison& comparison) {
  // The place in this list is the rank that the table sorts by: regressed is 0, added is 5,
  // unchanged is 7. A Change that is not listed would get the rank 8 and go to the end. The hint
  // above the table tells the reader this same order, so the two have to be changed together.
  constexpr Change kOrder[] = {Change::regressed, Change::improved,     Change::worse,
                               Change::better,    Change::inputsDiffer, Change::added,
                               Change::removed,   Change::unchanged};
  const auto rank = [&](Change change) {
    return std::find(std::begin(kOrder), std::end(kOrder), change) - std::begin(kOrder);
  };
  std::vector<std::size_t> order(comparison.pairs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The sort has to be stable to keep pairs with the same change in the comparison's own order.
  // Four pairs that are unchanged, regressed, added and regressed give the order 1, 3, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return rank(comparison.pairs[a].change) < rank(comparison.pairs[b].change);
  });
  return order;
}

// Returns the index page from its start through the end of the table, with the main element still
// open. The caller has to add renderComparisonPageEnd after it.
std::string renderComparisonPageHead(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  const ComparisonSummary& s = comparison.summary;
  std::string out;
  appendPageHead(out,
                 "jbmcheck comparison: " + std::to_string(s.regressed) + " regressed, " +
                     std::to_string(s.improved) + " improved, " + std::to_string(s.total) +
                     " conditions",
                 {assets::kCompareCss, assets::kTableCss}, assets::kTableJs);
  out += "<header>\n<h1>jbmcheck comparison</h1>\n<p class=\"sub\">" +
         codeHtml(compared.baseline.folder) + " (baseline) \xE2\x86\x92 " +  // U+2192
         codeHtml(compared.candidate.folder) + " (candidate), " + std::to_string(s.total) +
         (s.total == 1 ? " condition" : " conditions") + "</p>\n";
  if (!comparison.checkerDifference.empty()) {
    out += "<p id=\"different-checkers\" class=\"warning\" role=\"note\">Note: " +
           htmlText(comparison.checkerDifference) +
           ". A change may be the checker's, not the codec's.</p>\n";
  }
  if (!comparison.partialSides.empty()) {
    out += "<p id=\"partial-merge\" class=\"warning\" role=\"note\">Note: " +
           htmlText(comparison.partialSides) + " (--allow-partial).</p>\n";
  }
  out += "</header>\n<main>\n<section id=\"summary\">\n<ul class=\"counts\">\n";
  appendCount(out, "count-total", s.total, "conditions");
  appendCount(out, "count-regressed", s.regressed, "regressed", "change=%3Dregressed");
  // No change word marks these pairs, so this filter looks at the notesCounted column, where the
  // other links look at change.
  appendCount(
      out, "count-notes", s.counted,
      comparison.notes.strict ? "regressed by a note (--strict)" : "regressed by a new note",
      "notesCounted=*");
  appendCount(out, "count-improved", s.improved, "improved", "change=%3Dimproved");
  appendCount(out, "count-worse", s.worse, "worse within the tolerances", "change=%3Dworse");
  appendCount(out, "count-better", s.better, "better within the tolerances", "change=%3Dbetter");
  appendCount(out, "count-unchanged", s.unchanged, "unchanged", "change=%3Dunchanged");
  appendCount(out, "count-added", s.added, "added", "change=%3Dadded");
  appendCount(out, "count-removed", s.removed, "removed", "change=%3Dremoved");
  // In the fragment %3D stands for an equals sign and %20 for a blank. The filter is given the
  // change's word as its cell shows it, with the blank, and not the hyphenated form of changeSlug.
  appendCount(out, "count-inputs-differ", s.inputsDiffer, "inputs differ",
              "change=%3Dinputs%20differ");
  out += "</ul>\n<dl>\n";
  appendTolerance(out, "tolerance-reserve", "delay reserve tolerance",
                  comparison.tolerances.reserveMs, "ms");
  appendTolerance(out, "tolerance-jico-rate", "JICO rate tolerance",
                  comparison.tolerances.jicoRatePoints, "points");
  out += "<dt>notes</dt><dd id=\"note-rules\">" +
         std::string(comparison.notes.strict ? "--strict: every note of the candidate counts"
                                             : "a kind of note the baseline had not counts");
  const std::vector<std::string> allowed = allowedNoteWords(comparison.notes);
  // The kinds that are let off are added to the rule as an exception; without such kinds the
  // sentence ends after the rule.
  if (!allowed.empty()) out += ", but " + htmlText(joinedWords(allowed, ", "));
  out += "</dd>\n";
  // The version is joined to the texts around it as adjacent literals, so JBMCHECK_VERSION must be
  // a string literal and not a variable.
  out += "<dt>compared by</dt><dd id=\"comparison-command-line\">" +
         codeHtml(compared.commandLine) + ", version " JBMCHECK_VERSION "</dd>\n</dl>\n";
  out +=
      "<p class=\"hint\">A condition regresses when it passed and now fails, has an error or "
      "is noted, when the candidate has a kind of note the baseline had not (with --strict: "
      "any note) that --allow-note does not leave out, or when its delay reserve drops or its "
      "JICO rate rises by more than the tolerance; it improves the other way round. Worse and "
      "better are numbers that moved within the tolerances (or without one): they do not fail "
      "the gate. One whose profile, netSim trace, SID argument or frames per packet differ is "
      "neither.</p>\n";
  appendSides(out, compared);
  out += "</section>\n";
  // The order is worked out here and not handed in. The pair pages must be rendered with the
  // result of comparisonPageOrder for the same comparison, or the links in the table lead to other
  // pairs.
  appendTable(out, compared, comparisonPageOrder(comparison));
  return out;
}

// Takes the pair by its index, not by its position. Either drawing may be null, which counts as a
// side with nothing to draw.
std::string renderPairSection(const ComparedCampaigns& compared, std::size_t pairIndex,
                              const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const PairComparison& pair = compared.comparison.pairs[pairIndex];
  const ConditionResult* b = comparedCondition(compared.baseline, pair.baseline);
  const ConditionResult* c = comparedCondition(compared.candidate, pair.candidate);
  const std::string k = std::to_string(pairIndex);
  std::string out = "<section id=\"p" + k + "\" class=\"pair\" data-index=\"" + k +
                    "\" data-change=\"" + changeSlug(pair.change) +
                    "\">\n<div class=\"facts\">\n<h3>" + nameHtml(pair.name) +
                    " <span class=\"change\">" + changeWord(pair.change) + "</span></h3>\n";
  appendFacts(out, compared, pair, b, c);
  for (int side = 0; side < 2; ++side) {
    // The messages of both sides are shown, the baseline's first, and each is marked with its
    // side's name. A missing side or an empty message adds no paragraph.
    const ConditionResult* condition = side == 0 ? b : c;
    if (condition && !condition->message.empty()) {
      out += "<p class=\"message\">";
      out += kSideNames[side];
      out += ": " + htmlText(condition->message) + "</p>\n";
    }
  }
  // The link climbs one folder because the pair pages lie in pairs/ below the index, and its
  // fragment is the row id that appendTableRow wrote.
  out += "<p><a class=\"to-table\" href=\"../index.html#row-" + k +
         "\">back to the table</a></p>\n</div>\n";
  // The axes are worked out once from both drawings and passed to both figures, so the two sides
  // are drawn to a common measure.
  const PairAxes axes = pairAxes(baseline, candidate);
  // A plot on one side is enough for the figure; the sentence in its place appears when both sides
  // lack one.
  if ((baseline && !baseline->plot.empty()) || (candidate && !candidate->plot.empty())) {
    out += "<figure class=\"distributions\">\n";
    appendPairDistributions(out, pair.name, axes, baseline, candidate);
    out += "</figure>\n";
  } else {
    out += "<p class=\"no-plot\">No delay distribution plot: neither side has plot data.</p>\n";
  }
  const auto hasTimeline = [](const ConditionDrawing* drawing) {
    // Tests in turn for a drawing, a timeline in it and a bucket in that timeline. The order
    // matters, as each test reads through what the one before has found.
    return drawing && drawing->timeline && !drawing->timeline->buckets.empty();
  };
  if (hasTimeline(baseline) || hasTimeline(candidate)) {
    out += "<figure class=\"timelines\">\n";
    appendPairTimelines(out, pair.name, axes, baseline, candidate);
    out += "</figure>\n";
  } else {
    out += "<p class=\"no-timeline\">No delay timeline: neither side has diagnostics.</p>\n";
  }
  out += "</section>\n";
  return out;
}

std::string pairPageName(std::size_t position) {
  char name[48];
  // Pads the position with zeros to six digits, so 12 gives pairs/000012.html and the files sort
  // by name in page order up to 999999. Larger numbers just get longer: with the 20 digits of a
  // 64-bit value the name takes 32 characters with its end mark, which fits the 48.
  std::snprintf(name, sizeof name, "pairs/%06zu.html", position);
  return name;
}

std::string renderPairPage(const ComparedCampaigns& compared, const std::vector<std::size_t>& order,
                           std::size_t position, const ConditionDrawing* baseline,
                           const ConditionDrawing* candidate) {
  // The position must be below order.size(), and the order must be the one the index page was made
  // with; neither is checked here.
  const std::size_t index = order[position];
  const PairComparison& pair = compared.comparison.pairs[index];
  // A neighbour is in the same folder: its name without "pairs/".
  const auto neighbourHref = [](std::size_t n) { return pairPageName(n).substr(6); };
  std::string out;
  appendPageHead(out,
                 (pair.name.empty() ? std::string("(no name)") : htmlText(pair.name)) + ": " +
                     changeWord(pair.change) + " (jbmcheck comparison)",
                 {assets::kCompareCss}, {});
  // The way back uses the index, as the row ids do, while the count shown uses the position plus
  // one, so the first page reads condition 1 of the total.
  out += "<header>\n<p class=\"sub\"><a id=\"to-index\" href=\"../index.html#row-" +
         std::to_string(index) + "\">jbmcheck comparison</a> " +
         codeHtml(compared.baseline.folder) + " (baseline) \xE2\x86\x92 " +          // U+2192
         codeHtml(compared.candidate.folder) + " (candidate) \xC2\xB7 condition " +  // U+00B7
         std::to_string(position + 1) + " of " + std::to_string(order.size()) + "</p>\n";
  out += "<nav class=\"neighbours\">";
  // At position 4 the page calls itself condition 5; the link back leads to file 000003 and says
  // condition 4, the link onward leads to file 000005 and says condition 6. The first page gets a
  // plain text instead, as position - 1 would wrap around for an unsigned zero.
  if (position > 0) {
    out += "<a rel=\"prev\" href=\"" + neighbourHref(position - 1) +
           "\">\xE2\x86\x90 previous: condition " + std::to_string(position) +  // U+2190
           "</a>";
  } else {
    out += "<span class=\"none\">no previous condition</span>";
  }
  if (position + 1 < order.size()) {
    out += "<a rel=\"next\" href=\"" + neighbourHref(position + 1) + "\">next: condition " +
           std::to_string(position + 2) + " \xE2\x86\x92</a>";  // U+2192
  } else {
    out += "<span class=\"none\">no next condition</span>";
  }
  out += "</nav>\n</header>\n<main>\n";
  // The section is looked up by index, and its own link back to the table relies on this page
  // lying one folder below the index page.
  out += renderPairSection(compared, index, baseline, candidate);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

// Closes the main element that renderComparisonPageHead leaves open, and then the document; the
// pair pages close themselves and must not get this text.
std::string renderComparisonPageEnd() { return "</main>\n</body>\n</html>\n"; }

}  // namespace jbmcheck::campaign
