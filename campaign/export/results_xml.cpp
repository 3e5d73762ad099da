/*
 * Renders a campaign's results as one JUnit XML string, appended front to back by small helpers.
 * renderResultsXml first computes the summary and the summed time, because both stand in the
 * opening tags ahead of the test cases. It then writes the suite's properties and a test case per
 * condition, where appendTestcase picks the result element from the condition's outcome. Texts
 * from the results reach the output through the escaping helpers of xml_text.h, and a new element
 * should use them too.
 */
#include "campaign/export/results_xml.h"

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "campaign/export/xml_text.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kSuiteName = "jbmcheck-campaign";

// A duration as JUnit readers take it: seconds with three decimals, never
// "nan", "inf" or a sign, which the schema's time does not take (a time
// read back from a shard's results.json may be any number).
std::string secondsText(double seconds) {
  // The comparison alone turns NaN, zero and negatives into 0.0; isfinite is there for positive
  // infinity, which passes it. So 1.23456 gives "1.235" and -2 gives "0.000".
  return printed("%.3f", std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
}

// Labels, then arguments, then notes, in the order they appear in the file. The five arguments are
// added unconditionally, so the list is not empty and a test case has something to show in either
// place. Two notes of one kind give two properties of the same name.
std::vector<JunitProperty> conditionProperties(const CampaignResults& results,
                                               const ConditionResult& condition) {
  std::vector<JunitProperty> properties;
  for (std::size_t i = 0; i < condition.labels.size(); ++i) {
    // A label past the named columns is called by its position counted from 1: with two label
    // names, the third label becomes "label.3".
    properties.emplace_back(
        "label." + (i < results.labelNames.size() ? results.labelNames[i] : std::to_string(i + 1)),
        condition.labels[i]);
  }
  const CheckerArguments& a = condition.arguments;
  properties.emplace_back("argument.profile", a.profile);
  properties.emplace_back("argument.framesPerPacket", a.framesPerPacket);
  properties.emplace_back("argument.netsim", a.netsim);
  properties.emplace_back("argument.sid", a.sid);
  properties.emplace_back("argument.jbm", a.jbm);
  for (const Note& note : condition.notes) {
    properties.emplace_back(std::string("note.") + noteKindWord(note.kind), note.text);
  }
  return properties;
}

// What a failed condition's verdicts and numbers are, a line each, as the
// checker prints its numbers.
std::vector<std::string> failureLines(const ConditionResult& condition) {
  // Without numbers there are no verdicts to print, and the optional must not be dereferenced
  // below.
  if (!condition.numbers) return {"the checker ended with status " + condition.status};
  const CheckerNumbers& n = *condition.numbers;
  return {"delay criterion " + n.delayVerdict + ": reserve " + reserveText(n.reserve) + " ms",
          "JICO criterion " + n.jicoVerdict + ": JICO rate " + jicoRateText(n.jicoRate) + " %",
          "JICO operations: inserted " + frameCountText(n.inserted) + ", removed " +
              frameCountText(n.removed) + ", late " + lateCountText(n.late)};
}

// A result element with `message` and `type` whose text is `lines`, a line
// each.
void appendResult(std::string& out, const char* element, const char* type,
                  const std::string& message, const std::vector<std::string>& lines) {
  // The element name goes in unescaped, so it must be a literal that is valid in XML; message and
  // lines are escaped.
  out += '<';
  out += element;
  appendXmlAttribute(out, "message", message);
  appendXmlAttribute(out, "type", type);
  out += '>';
  for (const std::string& line : lines) {
    appendXmlText(out, line);
    out += '\n';
  }
  out += "</";
  out += element;
  out += ">\n";
}

// The same with `lines` joined by "; " for its message.
void appendResult(std::string& out, const char* element, const char* type,
                  const std::vector<std::string>& lines) {
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) message += "; ";
    message += lines[i];
  }
  appendResult(out, element, type, message, lines);
}

// A noted condition's error: a CI's test view lists the notes that failed
// the job, the first one's kind and first line as the message, every one
// a line ("KIND: TEXT") of the text.
void appendNotedError(std::string& out, const CampaignResults& results,
                      const ConditionResult& condition) {
  const std::vector<const Note*> notes = notedNotes(condition, results.strictNotes);
  std::vector<std::string> lines;
  for (const Note* note : notes) {
    lines.push_back(std::string(noteKindWord(note->kind)) + ": " + note->text);
  }
  // front() may be called just when there is a note. Without a line end find gives npos and substr
  // keeps the whole line; a text of two lines, "KIND: a" and "b", is cut to "KIND: a".
  const std::string message = notes.empty() ? std::string("a note counted by --strict")
                                            : lines.front().substr(0, lines.front().find('\n'));
  appendResult(out, "error", "note", message, lines);
}

// The children go out in a fixed order: properties, at most one result element, system-out,
// system-err. An outcome other than failed, error or noted adds no result element, which a JUnit
// reader takes as a pass.
void appendTestcase(std::string& out, const CampaignResults& results,
                    const ConditionResult& condition, JunitProperties where) {
  out += "<testcase";
  appendXmlAttribute(out, "classname",
                     junitClassname("jbmcheck", condition.labels, results.labelNames.size()));
  appendXmlAttribute(out, "name", condition.name);
  appendXmlAttribute(out, "time", secondsText(condition.seconds));
  out += ">\n";
  // Built once and handed to both appenders below; `where` decides which of them writes it, so the
  // properties do not appear twice.
  const std::vector<JunitProperty> properties = conditionProperties(results, condition);
  appendTestcaseProperties(out, where, properties);
  if (condition.outcome == Outcome::failed) {
    appendResult(out, "failure", "criterion", failureLines(condition));
  } else if (condition.outcome == Outcome::error) {
    appendResult(out, "error", "error",
                 {condition.message.empty() ? condition.status
                                            : condition.status + ": " + condition.message});
  } else if (condition.outcome == Outcome::noted) {
    appendNotedError(out, results, condition);
  }
  appendTestcaseSystemOut(out, where, condition.resultLine, properties);
  // Independent of the outcome: a passed condition with a diagnostics error still counts as passed
  // and carries the reason here.
  if (!condition.diagnosticsError.empty()) {
    out += "<system-err>Diagnostics: ";
    appendXmlText(out, condition.diagnosticsError);
    out += "</system-err>\n";
  }
  out += "</testcase>\n";
}

void appendSuiteProperties(std::string& out, const CampaignResults& results) {
  out += "<properties>\n";
  if (!results.reportId.empty()) appendXmlProperty(out, "report.id", results.reportId);
  appendXmlProperty(out, "campaign.version", results.campaignVersion);
  appendXmlProperty(out, "campaign.commandLine", results.commandLine);
  appendXmlProperty(out, "checker.path", results.checkerPath);
  appendXmlProperty(out, "checker.version", results.checkerVersion);
  appendXmlProperty(out, "checker.sha256", results.checkerSha256);
  appendXmlProperty(out, "shard",
                    std::to_string(results.shardIndex) + "/" + std::to_string(results.shardCount));
  appendXmlProperty(out, "conditions.count", std::to_string(results.conditionsInFile));
  appendXmlProperty(out, "conditions.sha256", results.conditionsSha256);
  appendXmlProperty(out, "partial", results.partial ? "true" : "false");
  // The list is written just for a partial report; shards 2 and 5 missing give "2, 5".
  if (results.partial) {
    std::string missing;
    for (std::size_t i = 0; i < results.missingShards.size(); ++i) {
      if (i > 0) missing += ", ";
      missing += std::to_string(results.missingShards[i]);
    }
    appendXmlProperty(out, "partial.missingShards", missing);
  }
  out += "</properties>\n";
}

// The counts the two enclosing elements both carry; a noted condition is an
// error to a JUnit reader, as it is to the exit status.
void appendTotals(std::string& out, const Summary& summary) {
  appendXmlAttribute(out, "tests", std::to_string(summary.total));
  appendXmlAttribute(out, "failures", std::to_string(summary.failed));
  // Must match the elements appendTestcase writes, where both outcomes become an error element: 2
  // errors and 3 noted conditions give 5.
  appendXmlAttribute(out, "errors", std::to_string(summary.errors + summary.noted));
}

}  // namespace

std::string renderResultsXml(const CampaignResults& results, JunitProperties where) {
  const Summary summary = summarize(results);
  double seconds = 0.0;
  for (const ConditionResult& condition : results.conditions) {
    // Filtered before adding, since one NaN or infinity would spoil the whole sum and secondsText
    // would then print 0.000. Unrounded values are added: three conditions of 0.0004 s show 0.000
    // each, their total 0.001.
    if (std::isfinite(condition.seconds) && condition.seconds > 0.0) seconds += condition.seconds;
  }
  const std::string time = secondsText(seconds);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  appendXmlAttribute(out, "name", kSuiteName);
  appendTotals(out, summary);
  appendXmlAttribute(out, "time", time);
  out += ">\n<testsuite";
  appendXmlAttribute(out, "name", kSuiteName);
  appendTotals(out, summary);
  // No test case is written with a skipped element, so the count is fixed.
  appendXmlAttribute(out, "skipped", "0");
  appendXmlAttribute(out, "time", time);
  appendXmlAttribute(out, "timestamp", results.startTime);
  out += ">\n";
  appendSuiteProperties(out, results);
  for (const ConditionResult& condition : results.conditions) {
    appendTestcase(out, results, condition, where);
  }
  out += "</testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace jbmcheck::campaign
