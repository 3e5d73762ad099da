/*
 * Renders the compared campaigns as CSV, JSON and JUnit XML texts and returns them as strings. The
 * three writers walk comparison.pairs in order and look up both sides of a pair through
 * comparedCondition, where a null pointer stands for a side that lacks the condition. The CSV and
 * the JSON take their numbers from the kNumberFields table, whose member pointers pick a side's
 * value or the pair's change, so an entry added there reaches both formats. The XML does not go
 * through that table: it turns the kind of change into a failed, skipped or plain test case.
 */
#include "campaign/compare/comparison_exports.h"

#include <string_view>
#include <vector>

#include "campaign/compare/comparison_fields.h"
#include "campaign/conditions/csv.h"
#include "campaign/export/xml_text.h"
#include "campaign/records/json_texts.h"

namespace jbmcheck::campaign {

// ---- comparison.csv

std::string renderComparisonCsv(const ComparedCampaigns& compared) {
  // Header and rows are built by separate code that has to stay in step: a column added to one
  // needs its cell at the same place in the other. With two label columns a record has 1 + 2 + 6 +
  // 15 + 9 = 33 fields, the 15 being three for each of the five number fields.
  const Comparison& comparison = compared.comparison;
  std::vector<std::string> header = {"name"};
  header.insert(header.end(), comparison.labelNames.begin(), comparison.labelNames.end());
  header.insert(header.end(), {"change", "verdict", "baselineOutcome", "candidateOutcome",
                               "baselineStatus", "candidateStatus"});
  for (const NumberField& field : kNumberFields) {
    // The title has a capital for use after a side's name and the key has none for use at the
    // start: the first field gives baselineReserve, candidateReserve and reserveChange.
    header.push_back(std::string("baseline") + field.title);
    header.push_back(std::string("candidate") + field.title);
    header.push_back(std::string(field.key) + "Change");
  }
  header.insert(header.end(),
                {"notesAdded", "notesRemoved", "notesCounted", "inputsDiffer", "regressedBy",
                 "improvedBy", "reason", "baselinePosition", "candidatePosition"});
  std::string text = csvRecord(header);
  for (const PairComparison& pair : comparison.pairs) {
    const ConditionResult* b = comparedCondition(compared.baseline, pair.baseline);
    const ConditionResult* c = comparedCondition(compared.candidate, pair.candidate);
    std::vector<std::string> row = {pair.name};
    // The labels go in without names, so a pair must have as many as comparison.labelNames, in the
    // same order, or the cells after them shift against the header.
    row.insert(row.end(), pair.labels.begin(), pair.labels.end());
    row.emplace_back(changeWord(pair.change));
    row.emplace_back(verdictChangeWord(pair.verdict));
    row.push_back(b ? outcomeWord(b->outcome) : "");
    row.push_back(c ? outcomeWord(c->outcome) : "");
    row.push_back(b ? b->status : "");
    row.push_back(c ? c->status : "");
    for (const NumberField& field : kNumberFields) {
      // A side may be missing, or be there without numbers; both give an empty cell, which keeps
      // the record's length and cannot be mistaken for a zero.
      row.push_back(b && b->numbers ? field.text((*b->numbers).*field.value) : "");
      row.push_back(c && c->numbers ? field.text((*c->numbers).*field.value) : "");
      row.push_back(pair.numbers ? signedNumberText((*pair.numbers).*field.change, field.text)
                                 : "");
    }
    row.push_back(joinedWords(pair.notesAdded, " "));
    row.push_back(joinedWords(pair.notesRemoved, " "));
    row.push_back(joinedWords(pair.notesCounted, " "));
    row.push_back(joinedWords(pair.inputsDiffer, " "));
    row.push_back(joinedWords(criterionWords(pair.regressedBy), " "));
    row.push_back(joinedWords(criterionWords(pair.improvedBy), " "));
    row.push_back(
        changeText(comparison, pair, compared.baseline.results, compared.candidate.results));
    row.push_back(b ? std::to_string(b->position) : "");
    row.push_back(c ? std::to_string(c->position) : "");
    text += csvRecord(row);
  }
  return text;
}

// ---- comparison.json

namespace {
//
// The JSON writer writes a number that is not finite as null.

Json optionalNumber(const std::optional<double>& value) {
  // No tolerance becomes null here, where the XML and the page write the word off.
  return value ? Json(*value) : Json(nullptr);
}

Json reportJson(const ComparedReport& report) {
  const CampaignResults& r = report.results;
  Json side = Json::object();
  putText(side, "folder", report.folder);
  for (const SideText& text : kSideTexts) putText(side, text.key, r.*text.text);
  // Shard index and count are one text, such as 2/4, and not two numbers.
  side["shard"] = std::to_string(r.shardIndex) + "/" + std::to_string(r.shardCount);
  side["partial"] = r.partial;
  side["conditions"] = r.conditions.size();
  return side;
}

Json conditionJson(const ConditionResult* condition) {
  if (condition == nullptr) return Json(nullptr);
  // The doubled braces make an object with one key, not an array of two values; the same form
  // starts the pair and the header objects below.
  Json side = {{"position", condition->position}};
  putText(side, "outcome", outcomeWord(condition->outcome));
  putText(side, "status", condition->status);
  for (const NumberField& field : kNumberFields) {
    // The keys stay when the condition has no numbers and hold null, so a reader finds the same
    // keys for either kind of condition.
    side[field.key] = condition->numbers ? Json((*condition->numbers).*field.value) : Json(nullptr);
  }
  std::vector<std::string> kinds;
  // One word is listed per note, and repeats are not removed here: two notes of one kind give that
  // word twice.
  for (const Note& note : condition->notes) kinds.emplace_back(noteKindWord(note.kind));
  putTexts(side, "notes", kinds);
  putText(side, "message", condition->message);
  return side;
}

Json pairJson(const ComparedCampaigns& compared, std::size_t index) {
  const Comparison& comparison = compared.comparison;
  const PairComparison& pair = comparison.pairs[index];
  // This index is the place in comparison.pairs, the same number that the page uses in its row
  // ids, so an entry here can be matched to its row there.
  Json item = {{"index", index}};
  putText(item, "name", pair.name);
  putLabels(item, comparison.labelNames, pair.labels);
  item["change"] = changeWord(pair.change);
  item["verdict"] = verdictChangeWord(pair.verdict);
  item["regressedBy"] = criterionWords(pair.regressedBy);
  item["improvedBy"] = criterionWords(pair.improvedBy);
  item["baseline"] = conditionJson(comparedCondition(compared.baseline, pair.baseline));
  item["candidate"] = conditionJson(comparedCondition(compared.candidate, pair.candidate));
  // The changes are one object or a single null as a whole, unlike the sides above, where each
  // number is null by itself.
  if (pair.numbers) {
    Json changes = Json::object();
    for (const NumberField& field : kNumberFields) {
      changes[field.key] = (*pair.numbers).*field.change;
    }
    item["changes"] = changes;
  } else {
    item["changes"] = nullptr;
  }
  putTexts(item, "notesAdded", pair.notesAdded);
  putTexts(item, "notesRemoved", pair.notesRemoved);
  putTexts(item, "notesCounted", pair.notesCounted);
  item["inputsDiffer"] = pair.inputsDiffer;
  putText(item, "reason",
          changeText(comparison, pair, compared.baseline.results, compared.candidate.results));
  return item;
}

}  // namespace

std::string renderComparisonJson(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  const ComparisonSummary& s = comparison.summary;
  Json header = {{"version", JBMCHECK_VERSION}};
  putText(header, "commandLine", compared.commandLine);
  header["tolerances"] = {{"reserve", optionalNumber(comparison.tolerances.reserveMs)},
                          {"jicoRate", optionalNumber(comparison.tolerances.jicoRatePoints)}};
  header["strict"] = comparison.notes.strict;
  header["allowedNotes"] = allowedNoteWords(comparison.notes);
  Json document = {{"comparison", header},
                   {"baseline", reportJson(compared.baseline)},
                   {"candidate", reportJson(compared.candidate)}};
  putText(document, "checkerDifference", comparison.checkerDifference);
  putTexts(document, "labels", comparison.labelNames);
  document["summary"] = {{"total", s.total},
                         {"regressed", s.regressed},
                         {"improved", s.improved},
                         {"worse", s.worse},
                         {"better", s.better},
                         {"unchanged", s.unchanged},
                         {"added", s.added},
                         {"removed", s.removed},
                         {"inputsDiffer", s.inputsDiffer},
                         {"regressedByNote", s.counted}};
  // The pairs a line each, each made and written by itself: a document of
  // all of them at once would take some ten times the size of its text.
  document["pairs"] = Json::array();
  // The replace handler puts a replacement character for bytes that are not UTF-8; the default
  // handler would throw and no file would be made.
  std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  constexpr std::string_view kEmptyList = "[]\n}";
  // With an indent of 2 the text ends in an empty list, a line break and the closing brace of the
  // document. Those four characters are dropped, and the list is opened again by hand.
  text.resize(text.size() - kEmptyList.size());
  text += '[';
  for (std::size_t k = 0; k < comparison.pairs.size(); ++k) {
    // The comma goes before each pair but the first, so none is left after the last one, which
    // JSON would not allow.
    text += k == 0 ? "\n    " : ",\n    ";
    // An indent of -1 keeps the pair on one line, while the four blanks written before it match
    // the depth of the list's items.
    text += pairJson(compared, k).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Puts back the end that was cut and adds a final line break. Without pairs the list closes on
  // its own line as an empty one; otherwise the bracket goes on a new line, indented by two like
  // the key.
  text += comparison.pairs.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

// ---- comparison.xml

namespace {

constexpr const char* kSuiteName = "jbmcheck-compare";

// Why a pair is skipped rather than judged; empty for one that is judged.
std::string skippedText(const PairComparison& pair) {
  switch (pair.change) {
    case Change::added:
      return "added: only in the candidate";
    case Change::removed:
      return "removed: only in the baseline";
    case Change::inputsDiffer:
      // Names the inputs in the reason: a pair whose profile and sid differ gives "inputs differ:
      // profile, sid".
      return "inputs differ: " + joinedWords(pair.inputsDiffer, ", ");
    default:
      return "";
  }
}

void appendSuiteProperties(std::string& out, const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  out += "<properties>\n";
  appendXmlProperty(out, "comparison.version", JBMCHECK_VERSION);
  appendXmlProperty(out, "comparison.commandLine", compared.commandLine);
  for (int side = 0; side < 2; ++side) {
    const ComparedReport& report = side == 0 ? compared.baseline : compared.candidate;
    // The side's name starts the property names and is taken by number, so kSideNames must list
    // the baseline first, as the line above does.
    const std::string prefix = kSideNames[side];
    appendXmlProperty(out, prefix + ".folder", report.folder);
    appendXmlProperty(out, prefix + ".campaign.version", report.results.campaignVersion);
    appendXmlProperty(out, prefix + ".campaign.commandLine", report.results.commandLine);
    appendXmlProperty(out, prefix + ".checker.version", report.results.checkerVersion);
    appendXmlProperty(out, prefix + ".checker.sha256", report.results.checkerSha256);
  }
  appendXmlProperty(out, "tolerance.reserve", toleranceText(comparison.tolerances.reserveMs));
  appendXmlProperty(out, "tolerance.jicoRate", toleranceText(comparison.tolerances.jicoRatePoints));
  appendXmlProperty(out, "notes.strict", comparison.notes.strict ? "true" : "false");
  appendXmlProperty(out, "notes.allowed", joinedWords(allowedNoteWords(comparison.notes), " "));
  // The property is left out when there is no difference, so its presence alone tells a reader
  // that there is one.
  if (!comparison.checkerDifference.empty()) {
    appendXmlProperty(out, "checkerDifference", comparison.checkerDifference);
  }
  out += "</properties>\n";
}

void appendTestcase(std::string& out, const ComparedCampaigns& compared,
                    const PairComparison& pair) {
  out += "<testcase";
  appendXmlAttribute(out, "classname", junitClassname(kSuiteName, pair.labels, pair.labels.size()));
  appendXmlAttribute(out, "name", pair.name);
  // A pair has no running time of its own here, so the time is a fixed zero.
  appendXmlAttribute(out, "time", "0.000");
  out += ">\n";
  std::vector<JunitProperty> properties = {{"change", changeWord(pair.change)},
                                           {"verdict", verdictChangeWord(pair.verdict)}};
  if (!pair.notesCounted.empty()) {
    properties.emplace_back("notesCounted", joinedWords(pair.notesCounted, " "));
  }
  // This call and appendTestcaseSystemOut below get the same mode and the same list; the mode
  // settles at which of the two places the properties are written. Both calls must stay, one
  // before the result element and one after it.
  appendTestcaseProperties(out, compared.junitProperties, properties);
  const std::string changes =
      changeText(compared.comparison, pair, compared.baseline.results, compared.candidate.results);
  const std::string skip = skippedText(pair);
  // A pair gets a failure, a skipped element or neither. Improved, worse, better and unchanged
  // pairs get neither, which JUnit readers take as passed.
  if (pair.change == Change::regressed) {
    out += "<failure";
    appendXmlAttribute(out, "message", changes);
    appendXmlAttribute(out, "type", "regression");
    out += '>';
    appendXmlText(out, changes);
    out += "</failure>\n";
  } else if (!skip.empty()) {
    out += "<skipped";
    appendXmlAttribute(out, "message", skip);
    out += "/>\n";
  }
  appendTestcaseSystemOut(out, compared.junitProperties, changes, properties);
  out += "</testcase>\n";
}

}  // namespace

std::string renderComparisonXml(const ComparedCampaigns& compared) {
  const ComparisonSummary& s = compared.comparison.summary;
  // The schema takes `skipped` on a suite only; the earlier files had it on
  // both.
  const auto totals = [&](std::string& out, bool skipped) {
    appendXmlAttribute(out, "tests", std::to_string(s.total));
    appendXmlAttribute(out, "failures", std::to_string(s.regressed));
    appendXmlAttribute(out, "errors", "0");
    if (skipped) {
      // These are the three changes for which skippedText gives a reason, so the total agrees with
      // the skipped elements below: 2 added, 1 removed and 3 with other inputs make 6.
      appendXmlAttribute(out, "skipped", std::to_string(s.added + s.removed + s.inputsDiffer));
    }
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  appendXmlAttribute(out, "name", kSuiteName);
  totals(out, compared.junitProperties == JunitProperties::testcase);
  out += ">\n<testsuite";
  appendXmlAttribute(out, "name", kSuiteName);
  totals(out, true);
  // The suite is dated by the start of the candidate's campaign, not by the time of the
  // comparison.
  appendXmlAttribute(out, "timestamp", compared.candidate.results.startTime);
  out += ">\n";
  appendSuiteProperties(out, compared);
  for (const PairComparison& pair : compared.comparison.pairs) appendTestcase(out, compared, pair);
  out += "</testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace jbmcheck::campaign
