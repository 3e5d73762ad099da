#include "campaign/cli/gate.h"

#include <algorithm>

#include "input/control_escapes.h"

namespace jbmcheck::campaign {

bool StrictNotes::counts(const ConditionResult& condition) const {
  return std::any_of(condition.notes.begin(), condition.notes.end(), [&](const Note& note) {
    return std::find(allowed_.begin(), allowed_.end(), note.kind) == allowed_.end();
  });
}

std::vector<std::string> outcomeLogLines(const ConditionResult& condition) {
  const std::string name = controlsEscaped(condition.name);
  if (condition.outcome == Outcome::error) {
    return {"error " + name + ": " + controlsEscaped(condition.status) + ": " +
            controlsEscaped(condition.message)};
  }
  if (condition.outcome != Outcome::failed || !condition.numbers) return {};
  const CheckerNumbers& n = *condition.numbers;
  std::string why;
  if (n.delayVerdict != "passed") why = "delay reserve " + reserveText(n.reserve) + " ms";
  if (n.jicoVerdict != "passed") {
    why += (why.empty() ? "" : ", ") + std::string("JICO rate ") + jicoRateText(n.jicoRate) + " %";
  }
  return {"failed " + name + ": " + why};
}

std::vector<std::string> noteLogLines(const ConditionResult& condition, std::size_t firstNote) {
  std::vector<std::string> lines;
  const std::string name = controlsEscaped(condition.name);
  for (std::size_t k = firstNote; k < condition.notes.size(); ++k) {
    const Note& note = condition.notes[k];
    lines.push_back("note " + name + ": " + noteKindWord(note.kind) + ": " +
                    controlsEscaped(note.text));
  }
  return lines;
}

std::vector<std::string> logLines(const ConditionResult& condition) {
  std::vector<std::string> lines = outcomeLogLines(condition);
  const std::vector<std::string> notes = noteLogLines(condition);
  lines.insert(lines.end(), notes.begin(), notes.end());
  return lines;
}

}  // namespace jbmcheck::campaign
