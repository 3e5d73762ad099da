#include "campaign/pages/index_page.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "campaign/pages/html_report.h"
#include "campaign/pages/page_assets.h"
#include "campaign/pages/page_markup.h"
#include "campaign/records/visible_text.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// A label column shows at most this many of its values' pass rates: a
// column of a value per condition (a seed, say) would list them all.
constexpr std::size_t kLabelValuesShown = 40;
// A longer message is cut in the table; the condition's page has it all.
constexpr std::size_t kMessageCodePoints = 160;

std::string visible(std::string_view text) {
  return visibleText(text, InvalidUtf8::replacementCharacter);
}

// Failures and errors first, then the passed conditions, each in the order of
// the conditions file: what needs looking at is on top.
std::vector<const ConditionResult*> tableOrder(const CampaignResults& results) {
  std::vector<const ConditionResult*> order;
  order.reserve(results.conditions.size());
  for (const ConditionResult& condition : results.conditions) order.push_back(&condition);
  std::stable_partition(order.begin(), order.end(), [](const ConditionResult* condition) {
    return condition->outcome != Outcome::passed;
  });
  return order;
}

std::string conditionHref(const ConditionResult& condition) {
  return conditionPageName(condition.position);
}

// A link that filters the table to the rows whose column `key` matches
// `filter` (as typed in its filter box; see table.js), the table's other
// filters cleared.
void appendFilterLink(std::string& out, std::string_view key, std::string_view filter,
                      std::string_view innerHtml) {
  std::string fragment;
  appendFragmentEscaped(fragment, key);
  fragment += '=';
  appendFragmentEscaped(fragment, filter);
  out += "<a class=\"filter\" href=\"#";
  appendMarkupEscaped(out, fragment);
  out += "\">";
  out += innerHtml;
  out += "</a>";
}

void appendCount(std::string& out, const char* id, std::size_t count, const char* what,
                 const char* key, const char* filter) {
  out += "<li id=\"";
  out += id;
  out += "\" data-count=\"";
  appendInteger(out, count);
  out += "\">";
  std::string inner = "<b>";
  appendInteger(inner, count);
  inner += "</b> ";
  inner += what;
  if (key == nullptr) {
    out += "<a class=\"filter\" href=\"#\">" + inner + "</a>";
  } else {
    appendFilterLink(out, key, filter, inner);
  }
  out += "</li>\n";
}

// A worst value of a number (the smallest reserve, the largest JICO rate) as
// the summary states it: the value, the conditions that have it, each a link
// to its page, and the rest as one link that filters the table to them all,
// with `op` ("<=" or ">=") and the value.
struct WorstNumber {
  const char* id;
  const char* term;
  const char* key;  // the table's column
  const char* op;
  const char* unit;
  NumberText text;
  double CheckerNumbers::*field;
};

constexpr WorstNumber kWorstReserve = {.id = "worst-reserve",
                                       .term = "worst reserve",
                                       .key = "reserve",
                                       .op = "<=",
                                       .unit = " ms",
                                       .text = reserveText,
                                       .field = &CheckerNumbers::reserve};
constexpr WorstNumber kWorstJicoRate = {.id = "worst-jico-rate",
                                        .term = "worst JICO rate",
                                        .key = "jicoRate",
                                        .op = ">=",
                                        .unit = " %",
                                        .text = jicoRateText,
                                        .field = &CheckerNumbers::jicoRate};

void appendWorst(std::string& out, const CampaignResults& results, const WorstNumber& number,
                 std::optional<double> worst) {
  out += "<dt>";
  out += number.term;
  out += "</dt><dd id=\"";
  out += number.id;
  out += '"';
  if (!worst) {
    out += ">none: no condition has a result line</dd>\n";
    return;
  }
  appendDataValue(out, *worst);
  out += '>';
  out += number.text(*worst);
  out += number.unit;
  out += " in ";
  const WorstConditions found = worstConditions(results, *worst, number.field);
  for (std::size_t n = 0; n < found.shown.size(); ++n) {
    if (n > 0) out += ", ";
    const ConditionResult& condition = results.conditions[found.shown[n]];
    out += "<a href=\"" + conditionHref(condition) + "\">" + nameHtml(condition.name) + "</a>";
  }
  if (found.count > found.shown.size()) {
    std::string more;
    appendInteger(more, found.count - found.shown.size());
    more += " more";
    out += " and ";
    std::string filter = number.op;
    filter += *sortValue(*worst);
    appendFilterLink(out, number.key, filter, more);
  }
  out += "</dd>\n";
}

// Whether the page counts the noted conditions: under --strict, or where a
// report read back has some; a report without --strict looks as it did
// before there was a noted outcome.
bool showsNoted(const CampaignResults& results, const Summary& summary) {
  return results.strictNotes || summary.noted > 0;
}

void appendSummary(std::string& out, const CampaignResults& results, const Summary& summary) {
  out += "<section id=\"summary\">\n<ul class=\"counts\">\n";
  appendCount(out, "count-total", summary.total, "conditions", nullptr, nullptr);
  appendCount(out, "count-passed", summary.passed, "passed", "outcome", "=passed");
  appendCount(out, "count-failed", summary.failed, "failed", "outcome", "=failed");
  appendCount(out, "count-errors", summary.errors, "errors", "outcome", "=error");
  if (showsNoted(results, summary)) {
    appendCount(out, "count-noted", summary.noted, "noted", "outcome", "=noted");
  }
  appendCount(out, "count-notes", summary.withNotes, "with notes", "notes", ">0");
  out += "</ul>\n<dl>\n";
  appendWorst(out, results, kWorstReserve, summary.worstReserve);
  appendWorst(out, results, kWorstJicoRate, summary.worstJicoRate);
  out += "<dt>started</dt><dd id=\"start-time\">" + htmlText(results.startTime) +
         "</dd>\n<dt>command line</dt><dd id=\"command-line\"><code>" +
         htmlText(results.commandLine) +
         "</code></dd>\n<dt>campaign version</dt><dd id=\"campaign-version\">" +
         htmlText(results.campaignVersion) +
         "</dd>\n<dt>checker version</dt><dd id=\"checker-version\">" +
         htmlText(results.checkerVersion) +
         "</dd>\n<dt>checker</dt><dd id=\"checker-path\"><code>" + htmlText(results.checkerPath) +
         "</code></dd>\n<dt>checker SHA-256</dt><dd id=\"checker-sha256\">" +
         hashHtml(results.checkerSha256) + "</dd>\n<dt>shard</dt><dd id=\"shard\" data-index=\"";
  appendInteger(out, results.shardIndex);
  out += "\" data-count=\"";
  appendInteger(out, results.shardCount);
  out += "\">";
  appendInteger(out, results.shardIndex);
  out += '/';
  appendInteger(out, results.shardCount);
  out += " of the conditions file's ";
  appendInteger(out, results.conditionsInFile);
  out += results.conditionsInFile == 1 ? " condition" : " conditions";
  out += "</dd>\n<dt>conditions file SHA-256</dt><dd id=\"conditions-sha256\">" +
         hashHtml(results.conditionsSha256) + "</dd>\n</dl>\n</section>\n";
}

// The key of the label column `name` in the table's fragment, as table.js
// writes and reads it: the name as the page shows it, or "label." and the
// name where that is one of the table's other keys or would read as more
// than a name.
std::string labelFragmentKey(std::string_view name) {
  constexpr std::string_view kPrefix = "label.";
  constexpr std::string_view kOwnKeys[] = {
      "sort",    "page", "name",         "outcome",     "status", "reserve", "jicoRate", "inserted",
      "removed", "late", "delayVerdict", "jicoVerdict", "notes",  "seconds", "message"};
  std::string key = visible(name);
  const bool plain =
      std::find(std::begin(kOwnKeys), std::end(kOwnKeys), key) == std::end(kOwnKeys) &&
      key.rfind(kPrefix, 0) != 0 && key.rfind('-', 0) != 0;
  return plain ? key : std::string(kPrefix) + key;
}

// The share of each label value's conditions that passed, each value a
// filter of the table to its conditions.
void appendPassRates(std::string& out, const CampaignResults& results) {
  if (results.labelNames.empty()) return;
  const std::vector<std::vector<LabelValueRate>> rates = labelPassRates(results);
  out +=
      "<section id=\"by-label\">\n<h2>Pass rates by label</h2>\n<p class=\"hint\">Of the "
      "conditions with each value, how many passed; a value shows its conditions in the "
      "table.</p>\n<table id=\"pass-rates\" class=\"rates\">\n<tbody>\n";
  for (std::size_t label = 0; label < rates.size(); ++label) {
    const std::string key = "label" + std::to_string(label);
    const std::string fragmentKey = labelFragmentKey(results.labelNames[label]);
    out += "<tr data-key=\"" + key + "\"><th scope=\"row\">" + htmlText(results.labelNames[label]) +
           "</th><td><ul>\n";
    const std::vector<LabelValueRate>& values = rates[label];
    for (std::size_t v = 0; v < values.size() && v < kLabelValuesShown; ++v) {
      const LabelValueRate& rate = values[v];
      out += "<li";
      if (rate.passed == 0) {
        out += " class=\"none-passed\"";
      } else if (rate.passed < rate.total) {
        out += " class=\"some-failed\"";
      }
      out += " data-passed=\"";
      appendInteger(out, rate.passed);
      out += "\" data-total=\"";
      appendInteger(out, rate.total);
      out += "\">";
      std::string inner = rate.value.empty() ? std::string("<i>(empty)</i>") : std::string();
      appendMarkupEscaped(inner, rate.value);
      inner += "<b>";
      appendInteger(inner, rate.passed);
      inner += '/';
      appendInteger(inner, rate.total);
      inner += "</b>";
      appendFilterLink(out, fragmentKey, "=" + rate.value, inner);
      out += "</li>\n";
    }
    if (values.size() > kLabelValuesShown) {
      out += "<li class=\"more\">and ";
      appendInteger(out, values.size() - kLabelValuesShown);
      out += " more values</li>\n";
    }
    out += "</ul></td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";
}

// The warning that a merge left shards out: its counts and table hold only
// the conditions of the shards it had.
void appendPartialWarning(std::string& out, const CampaignResults& results) {
  if (!results.partial) return;
  out += "<p id=\"partial\" class=\"partial\" role=\"alert\">partial report: ";
  // A merged report is whole (0/1) as a record: the missing shards are
  // named by their index in the cut the shards were run with.
  if (results.missingShards.empty()) {
    out += "not every shard merged</p>\n";
    return;
  }
  out += results.missingShards.size() == 1 ? "shard " : "shards ";
  for (std::size_t i = 0; i < results.missingShards.size(); ++i) {
    if (i > 0) out += ", ";
    appendInteger(out, results.missingShards[i]);
  }
  out += " missing</p>\n";
}

struct NumberColumn {
  const char* key;
  const char* heading;
  NumberText text;  // as the checker prints the number
  double CheckerNumbers::*field;
};

constexpr NumberColumn kNumberColumns[] = {
    {"reserve", "reserve (ms)", reserveText, &CheckerNumbers::reserve},
    {"jicoRate", "JICO rate (%)", jicoRateText, &CheckerNumbers::jicoRate},
    {"inserted", "inserted", frameCountText, &CheckerNumbers::inserted},
    {"removed", "removed", frameCountText, &CheckerNumbers::removed},
    {"late", "late", lateCountText, &CheckerNumbers::late},
};

void appendTextCell(std::string& out, std::string_view text) {
  out += "<td>";
  appendHtmlText(out, text);
  out += "</td>";
}

void appendNumberCell(std::string& out, NumberText text, std::optional<double> value,
                      const char* extraClass = nullptr) {
  out += "<td class=\"num";
  if (extraClass != nullptr) {
    out += ' ';
    out += extraClass;
  }
  out += '"';
  if (value) {
    appendDataValue(out, *value);
    out += '>';
    out += text(*value);
  } else {
    out += '>';
  }
  out += "</td>";
}

void appendVerdictCell(std::string& out, const std::string& verdict) {
  if (verdict != "passed" && !verdict.empty()) {
    out += "<td class=\"verdict-failed\">";
  } else {
    out += "<td>";
  }
  appendHtmlText(out, verdict);
  out += "</td>";
}

// The condition's message, or where it has none its first note (of a noted
// condition the first that made it noted): why it has one is on the table.
void appendMessageCell(std::string& out, const CampaignResults& results,
                       const ConditionResult& condition) {
  out += "<td class=\"message\">";
  std::string message = condition.message;
  if (message.empty() && !condition.notes.empty()) {
    const std::vector<const Note*> noted = notedNotes(condition, results.strictNotes);
    const Note& note = noted.empty() ? condition.notes.front() : *noted.front();
    message = std::string(noteKindWord(note.kind)) + ": " + note.text;
  }
  appendMarkupEscaped(out, cutToCodePoints(visible(message), kMessageCodePoints));
  if (!condition.diagnosticsError.empty()) {
    if (!message.empty()) out += ' ';
    out += "<span class=\"diagnostics-error\">diagnostics: ";
    appendMarkupEscaped(out,
                        cutToCodePoints(visible(condition.diagnosticsError), kMessageCodePoints));
    out += "</span>";
  }
  out += "</td>";
}

void appendRow(std::string& out, const CampaignResults& results, const ConditionResult& condition) {
  out += "<tr id=\"row-";
  appendInteger(out, condition.position);
  out += '"';
  appendConditionData(out, condition);
  out += "><th scope=\"row\"><a href=\"" + conditionHref(condition) + "\">" +
         nameHtml(condition.name) + "</a></th>";
  out += "<td class=\"outcome\">";
  out += outcomeWord(condition.outcome);
  out += "</td>";
  // The outcome before the labels: on a narrow screen the name and the
  // outcome are what the table's box shows before it is scrolled.
  for (std::size_t i = 0; i < results.labelNames.size(); ++i) {
    appendTextCell(out, i < condition.labels.size() ? condition.labels[i] : std::string_view());
  }
  appendTextCell(out, condition.status);
  const std::optional<CheckerNumbers>& numbers = condition.numbers;
  for (const NumberColumn& column : kNumberColumns) {
    appendNumberCell(out, column.text,
                     numbers ? std::optional<double>((*numbers).*column.field) : std::nullopt);
  }
  appendVerdictCell(out, numbers ? numbers->delayVerdict : std::string());
  appendVerdictCell(out, numbers ? numbers->jicoVerdict : std::string());
  appendNumberCell(out, wholeNumberText, static_cast<double>(condition.notes.size()),
                   condition.notes.empty() ? nullptr : "has-notes");
  appendNumberCell(out, secondsText, condition.seconds);
  appendMessageCell(out, results, condition);
  out += "</tr>\n";
}

void appendTable(std::string& out, const CampaignResults& results,
                 const std::vector<const ConditionResult*>& order) {
  out +=
      "<section id=\"table\">\n<h2>Conditions</h2>\n<p class=\"hint\">Failures and errors first, "
      "then the passed conditions, each in the order of the conditions file. A name leads to the "
      "condition's details.</p>\n";
  appendPagedTableStart(out, "conditions");
  appendHeading(out, "name", false, "name");
  appendHeading(out, "outcome", false, "outcome");
  for (std::size_t i = 0; i < results.labelNames.size(); ++i) {
    appendHeading(out, "label" + std::to_string(i), false, htmlText(results.labelNames[i]));
  }
  appendHeading(out, "status", false, "status");
  for (const NumberColumn& column : kNumberColumns) {
    appendHeading(out, column.key, true, column.heading);
  }
  appendHeading(out, "delayVerdict", false, "delay");
  appendHeading(out, "jicoVerdict", false, "JICO");
  appendHeading(out, "notes", true, "notes");
  appendHeading(out, "seconds", true, "seconds");
  appendHeading(out, "message", false, "message");
  out += "</tr></thead>\n<tbody>\n";
  for (const ConditionResult* condition : order) appendRow(out, results, *condition);
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

}  // namespace

WorstConditions worstConditions(const CampaignResults& results, double worst,
                                double CheckerNumbers::*field) {
  WorstConditions found;
  for (std::size_t i = 0; i < results.conditions.size(); ++i) {
    const std::optional<CheckerNumbers>& numbers = results.conditions[i].numbers;
    if (!numbers || (*numbers).*field != worst) continue;
    if (found.shown.size() < kWorstNamesShown) found.shown.push_back(i);
    ++found.count;
  }
  return found;
}

std::vector<std::vector<LabelValueRate>> labelPassRates(const CampaignResults& results) {
  std::vector<std::vector<LabelValueRate>> rates(results.labelNames.size());
  for (std::size_t label = 0; label < results.labelNames.size(); ++label) {
    std::vector<LabelValueRate>& values = rates[label];
    std::unordered_map<std::string, std::size_t> indexOf;
    for (const ConditionResult& condition : results.conditions) {
      std::string value =
          label < condition.labels.size() ? visible(condition.labels[label]) : std::string();
      const auto [at, added] = indexOf.try_emplace(value, values.size());
      if (added) values.push_back({std::move(value), 0, 0});
      LabelValueRate& rate = values[at->second];
      ++rate.total;
      if (condition.outcome == Outcome::passed) ++rate.passed;
    }
  }
  return rates;
}

std::string renderIndexPage(const CampaignResults& results) {
  const Summary summary = summarize(results);
  const std::vector<const ConditionResult*> order = tableOrder(results);
  std::string out;
  // About what a row takes beside its texts, so that the page is not copied
  // as it grows.
  std::size_t textBytes = 0;
  for (const ConditionResult& condition : results.conditions) {
    textBytes += condition.name.size() + condition.message.size();
    for (const std::string& label : condition.labels) textBytes += label.size() + 9;
  }
  out.reserve(32768 + results.conditions.size() * 520 + textBytes);
  const std::string title =
      "jbmcheck campaign " + htmlText(results.startTime) + ": " + std::to_string(summary.failed) +
      " failed, " + std::to_string(summary.errors) + " errors, " +
      (showsNoted(results, summary) ? std::to_string(summary.noted) + " noted, " : "") +
      std::to_string(summary.passed) + " passed";
  appendPageHead(out, title, {assets::kPageCss, assets::kTableCss, assets::kIndexCss},
                 assets::kTableJs, results.reportId);
  out += "<header>\n<h1>jbmcheck campaign</h1>\n<p class=\"sub\">";
  appendInteger(out, summary.total);
  out += summary.total == 1 ? " condition" : " conditions";
  out += ", started " + htmlText(results.startTime) + "</p>\n";
  appendPartialWarning(out, results);
  out += "</header>\n<main>\n";
  appendSummary(out, results, summary);
  appendPassRates(out, results);
  appendTable(out, results, order);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace jbmcheck::campaign
