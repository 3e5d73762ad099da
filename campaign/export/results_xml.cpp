#include "campaign/export/results_xml.h"

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "campaign/records/visible_text.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kSuiteName = "jbmcheck-campaign";

// Appends `text` as XML content or a quoted attribute value: shown as the
// page shows it, but a byte that is not UTF-8 as \xhh, so that two names
// that differ in such a byte stay two test cases.
void appendXml(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, visibleText(text, InvalidUtf8::hexEscapes));
}

void appendAttribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendXml(out, value);
  out += '"';
}

// A duration as JUnit readers take it: seconds with three decimals, never
// "nan" or "inf", which no reader takes for a number.
std::string secondsText(double seconds) {
  return printed("%.3f", std::isfinite(seconds) ? seconds : 0.0);
}

void appendProperty(std::string& out, std::string_view name, std::string_view value) {
  out += "<property name=\"";
  appendXml(out, name);
  out += "\" value=\"";
  appendXml(out, value);
  out += "\"/>\n";
}

std::string classname(const CampaignResults& results, const ConditionResult& condition) {
  std::string name = "jbmcheck";
  for (std::size_t i = 0; i < results.labelNames.size(); ++i) {
    name += '.';
    const std::string value = i < condition.labels.size() ? condition.labels[i] : std::string();
    if (value.empty()) name += '_';
    for (const char c : value) name += c == '.' ? '_' : c;
  }
  return name;
}

void appendConditionProperties(std::string& out, const CampaignResults& results,
                               const ConditionResult& condition) {
  out += "<properties>\n";
  for (std::size_t i = 0; i < condition.labels.size(); ++i) {
    appendProperty(
        out,
        "label." + (i < results.labelNames.size() ? results.labelNames[i] : std::to_string(i + 1)),
        condition.labels[i]);
  }
  const CheckerArguments& a = condition.arguments;
  appendProperty(out, "argument.profile", a.profile);
  appendProperty(out, "argument.framesPerPacket", a.framesPerPacket);
  appendProperty(out, "argument.netsim", a.netsim);
  appendProperty(out, "argument.sid", a.sid);
  appendProperty(out, "argument.jbm", a.jbm);
  for (const Note& note : condition.notes) {
    appendProperty(out, std::string("note.") + noteKindWord(note.kind), note.text);
  }
  out += "</properties>\n";
}

// What a failed condition's verdicts and numbers are, a line each, as the
// checker prints its numbers.
std::vector<std::string> failureLines(const ConditionResult& condition) {
  if (!condition.numbers) return {"the checker ended with status " + condition.status};
  const CheckerNumbers& n = *condition.numbers;
  return {"delay criterion " + n.delayVerdict + ": reserve " + reserveText(n.reserve) + " ms",
          "JICO criterion " + n.jicoVerdict + ": JICO rate " + jicoRateText(n.jicoRate) + " %",
          "JICO operations: inserted " + frameCountText(n.inserted) + ", removed " +
              frameCountText(n.removed) + ", late " + lateCountText(n.late)};
}

// A result element whose message is `lines` joined by "; " and whose text is
// them a line each.
void appendResult(std::string& out, const char* element, const char* type,
                  const std::vector<std::string>& lines) {
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) message += "; ";
    message += lines[i];
  }
  out += '<';
  out += element;
  appendAttribute(out, "message", message);
  appendAttribute(out, "type", type);
  out += '>';
  for (const std::string& line : lines) {
    appendXml(out, line);
    out += '\n';
  }
  out += "</";
  out += element;
  out += ">\n";
}

void appendTestcase(std::string& out, const CampaignResults& results,
                    const ConditionResult& condition) {
  out += "<testcase";
  appendAttribute(out, "classname", classname(results, condition));
  appendAttribute(out, "name", condition.name);
  appendAttribute(out, "time", secondsText(condition.seconds));
  out += ">\n";
  appendConditionProperties(out, results, condition);
  if (condition.outcome == Outcome::failed) {
    appendResult(out, "failure", "criterion", failureLines(condition));
  } else if (condition.outcome == Outcome::error) {
    appendResult(out, "error", "error",
                 {condition.message.empty() ? condition.status
                                            : condition.status + ": " + condition.message});
  }
  if (!condition.resultLine.empty()) {
    out += "<system-out>";
    appendXml(out, condition.resultLine);
    out += "</system-out>\n";
  }
  if (!condition.diagnosticsError.empty()) {
    out += "<system-err>Diagnostics: ";
    appendXml(out, condition.diagnosticsError);
    out += "</system-err>\n";
  }
  out += "</testcase>\n";
}

void appendSuiteProperties(std::string& out, const CampaignResults& results) {
  out += "<properties>\n";
  appendProperty(out, "campaign.version", results.campaignVersion);
  appendProperty(out, "campaign.commandLine", results.commandLine);
  appendProperty(out, "checker.path", results.checkerPath);
  appendProperty(out, "checker.version", results.checkerVersion);
  appendProperty(out, "checker.sha256", results.checkerSha256);
  appendProperty(out, "shard",
                 std::to_string(results.shardIndex) + "/" + std::to_string(results.shardCount));
  appendProperty(out, "conditions.count", std::to_string(results.conditionsInFile));
  appendProperty(out, "conditions.sha256", results.conditionsSha256);
  appendProperty(out, "partial", results.partial ? "true" : "false");
  if (results.partial) {
    std::string missing;
    for (std::size_t i = 0; i < results.missingShards.size(); ++i) {
      if (i > 0) missing += ", ";
      missing += std::to_string(results.missingShards[i]);
    }
    appendProperty(out, "partial.missingShards", missing);
  }
  out += "</properties>\n";
}

// The counts the two enclosing elements both carry.
void appendTotals(std::string& out, const Summary& summary) {
  appendAttribute(out, "tests", std::to_string(summary.total));
  appendAttribute(out, "failures", std::to_string(summary.failed));
  appendAttribute(out, "errors", std::to_string(summary.errors));
}

}  // namespace

std::string renderResultsXml(const CampaignResults& results) {
  const Summary summary = summarize(results);
  double seconds = 0.0;
  for (const ConditionResult& condition : results.conditions) {
    if (std::isfinite(condition.seconds)) seconds += condition.seconds;
  }
  const std::string time = secondsText(seconds);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  appendAttribute(out, "name", kSuiteName);
  appendTotals(out, summary);
  appendAttribute(out, "time", time);
  out += ">\n<testsuite";
  appendAttribute(out, "name", kSuiteName);
  appendTotals(out, summary);
  appendAttribute(out, "skipped", "0");
  appendAttribute(out, "time", time);
  appendAttribute(out, "timestamp", results.startTime);
  out += ">\n";
  appendSuiteProperties(out, results);
  for (const ConditionResult& condition : results.conditions) {
    appendTestcase(out, results, condition);
  }
  out += "</testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace jbmcheck::campaign
