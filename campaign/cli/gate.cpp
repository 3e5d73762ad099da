/*
 * Turns a campaign's results into what its caller sees at the end: log lines per condition, an
 * exit status and a summary line. gateOf first counts what the summary of the results does not
 * hold, and statusOf and summaryLine then both work from that Gate and the same Summary, so the
 * status and the printed counts agree. Names, messages and paths pass through logText before they
 * are put into a line.
 */
#include "campaign/cli/gate.h"

#include <algorithm>

#include "campaign/records/exit_status.h"
#include "campaign/records/visible_text.h"

namespace jbmcheck::campaign {

std::vector<std::string> outcomeLogLines(const ConditionResult& condition) {
  const std::string name = logText(condition.name);
  if (condition.outcome == Outcome::error) {
    return {"error " + name + ": " + logText(condition.status) + ": " + logText(condition.message)};
  }
  // A failed condition without numbers gets no line, and neither does one that passed or is noted.
  if (condition.outcome != Outcome::failed || !condition.numbers) return {};
  const CheckerNumbers& n = *condition.numbers;
  std::string why;
  if (n.delayVerdict != "passed") why = "delay reserve " + reserveText(n.reserve) + " ms";
  if (n.jicoVerdict != "passed") {
    // The std::string is needed for the concatenation, as two character pointers cannot be added.
    // The comma appears only when the delay reserve was named first.
    why += (why.empty() ? "" : ", ") + std::string("JICO rate ") + jicoRateText(n.jicoRate) + " %";
  }
  return {"failed " + name + ": " + why};
}

std::vector<std::string> noteLogLines(const ConditionResult& condition, std::size_t firstNote) {
  std::vector<std::string> lines;
  const std::string name = logText(condition.name);
  // A `firstNote` at or past the end gives no lines, so a caller that has logged the first notes
  // can pass their count to get just those added since.
  for (std::size_t k = firstNote; k < condition.notes.size(); ++k) {
    const Note& note = condition.notes[k];
    lines.push_back("note " + name + ": " + noteKindWord(note.kind) + ": " + logText(note.text));
  }
  return lines;
}

std::vector<std::string> logLines(const ConditionResult& condition) {
  std::vector<std::string> lines = outcomeLogLines(condition);
  const std::vector<std::string> notes = noteLogLines(condition);
  lines.insert(lines.end(), notes.begin(), notes.end());
  return lines;
}

Gate gateOf(const CampaignResults& results, bool strict,
            const std::vector<NoteKind>& allowedNotes) {
  Gate gate;
  gate.strict = strict;
  const StrictNotes strictNotes(allowedNotes);
  for (const ConditionResult& condition : results.conditions) {
    // Counted with or without `strict`, while strictNotes stays 0 without it. One condition can
    // add to both counts.
    if (!condition.diagnosticsError.empty()) ++gate.diagnosticsErrors;
    if (strict && strictNotes.counts(condition)) ++gate.strictNotes;
  }
  return gate;
}

int statusOf(const Summary& summary, const Gate& gate) {
  if (summary.total == 0) return kStatusNothingChecked;
  // Errors outrank failures: one error beside five failed conditions gives kStatusError. A noted
  // condition counts here even when gate.strict is false.
  if (summary.errors > 0 || summary.noted > 0 || gate.diagnosticsErrors > 0 ||
      gate.strictNotes > 0) {
    return kStatusError;
  }
  return summary.failed > 0 ? kStatusFailed : kStatusPassed;
}

std::string partialText(const CampaignResults& results) {
  if (!results.partial) return "";
  std::string text = results.missingShards.size() == 1 ? "partial: shard " : "partial: shards ";
  for (std::size_t k = 0; k < results.missingShards.size(); ++k) {
    text += (k > 0 ? ", " : "") + std::to_string(results.missingShards[k]);
  }
  return text + " missing";
}

std::string summaryLine(const Summary& summary, const Gate& gate, const std::string& partial,
                        double seconds, const std::string& output) {
  const std::string partialPart = partial.empty() ? partial : "; " + partial;
  const std::string report = logText(output);
  // An empty campaign still names its missing shards, but none of the other counts.
  if (summary.total == 0) {
    return printed("0 conditions: nothing was checked in %.1f s%s; report: %s/index.html\n",
                   seconds, partialPart.c_str(), report.c_str());
  }
  // The diagnostics errors are the campaign's own, not the conditions':
  // they are named apart, and only when there are any.
  const std::string diagnostics = gate.diagnosticsErrors == 0
                                      ? std::string()
                                      : printed(", %zu diagnostics error%s", gate.diagnosticsErrors,
                                                gate.diagnosticsErrors == 1 ? "" : "s");
  // Under --strict the count is printed even when it is 0.
  const std::string noted =
      gate.strict || summary.noted > 0 ? printed(", %zu noted", summary.noted) : std::string();
  const std::string strict = gate.strict
                                 ? printed(" (%zu counted as errors by --strict)", gate.strictNotes)
                                 : std::string();
  // The arguments must keep the order of the conversions in the format. With one condition passed,
  // one failed and one in error, and no notes, it begins "3 conditions: 1 passed, 1 failed, 1
  // error, 0 with notes".
  return printed(
      "%zu condition%s: %zu passed, %zu failed, %zu error%s%s%s, %zu with notes%s in %.1f s%s; "
      "report: %s/index.html\n",
      summary.total, summary.total == 1 ? "" : "s", summary.passed, summary.failed, summary.errors,
      summary.errors == 1 ? "" : "s", diagnostics.c_str(), noted.c_str(), summary.withNotes,
      strict.c_str(), seconds, partialPart.c_str(), report.c_str());
}

}  // namespace jbmcheck::campaign
