/*
 * Turns a condition's checker outcome and its notes into its final outcome, and totals a
 * campaign's conditions. Both conditionOutcome forms end in outcomeWithNotes, with StrictNotes
 * deciding which notes count, and notedNotes goes back to the notes behind a stored noted outcome.
 * summarize takes the stored outcomes as they are, so the notes must have been applied to them
 * before it runs.
 */
#include "campaign/records/results.h"

#include <algorithm>
#include <ctime>

namespace jbmcheck::campaign {

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::passed:
      return "passed";
    case Outcome::failed:
      return "failed";
    case Outcome::error:
      return "error";
    case Outcome::noted:
      return "noted";
  }
  // Reached only by a value outside the enumerators, which then reads as an error rather than a
  // pass.
  return "error";
}

Outcome outcomeWithNotes(Outcome checked, bool countedNote) {
  return checked == Outcome::passed && countedNote ? Outcome::noted : checked;
}

bool StrictNotes::counts(const Note& note) const {
  // With no allowed kinds the search ends at once at end(), so every note counts.
  return std::find(allowed_.begin(), allowed_.end(), note.kind) == allowed_.end();
}

bool StrictNotes::counts(const ConditionResult& condition) const {
  return std::any_of(condition.notes.begin(), condition.notes.end(),
                     [&](const Note& note) { return counts(note); });
}

Outcome conditionOutcome(const ConditionResult& condition,
                         const std::optional<StrictNotes>& strict) {
  return conditionOutcome(condition.outcome, condition, strict);
}

Outcome conditionOutcome(Outcome checked, const ConditionResult& condition,
                         const std::optional<StrictNotes>& strict) {
  // Without `strict` the && stops before the dereference, and `checked` comes back unchanged.
  return outcomeWithNotes(checked, strict && strict->counts(condition));
}

std::vector<const Note*> notedNotes(const ConditionResult& condition,
                                    const std::optional<StrictNotes>& strict) {
  // The pointers lead into `condition.notes`: they hold only while the condition lives and its
  // notes are not changed.
  std::vector<const Note*> notes;
  if (condition.outcome != Outcome::noted) return notes;
  for (const Note& note : condition.notes) {
    if (strict && strict->counts(note)) notes.push_back(&note);
  }
  if (notes.empty()) {
    for (const Note& note : condition.notes) notes.push_back(&note);
  }
  return notes;
}

Summary summarize(const CampaignResults& results) {
  Summary summary;
  summary.total = results.conditions.size();
  for (const ConditionResult& condition : results.conditions) {
    switch (condition.outcome) {
      case Outcome::passed:
        ++summary.passed;
        break;
      case Outcome::failed:
        ++summary.failed;
        break;
      case Outcome::error:
        ++summary.errors;
        break;
      case Outcome::noted:
        ++summary.noted;
        break;
    }
    if (!condition.notes.empty()) ++summary.withNotes;
    // A condition without numbers is in the counts above but cannot set or share a worst value.
    if (!condition.numbers) continue;
    const double reserve = condition.numbers->reserve;
    if (!summary.worstReserve || reserve < *summary.worstReserve) {
      summary.worstReserve = reserve;
      summary.worstReserveConditions.clear();
    }
    // Also runs right after a new minimum is stored, so its own name is added here: reserves 5, 3,
    // 3 list the first name, clear it, then list the other two.
    if (reserve == *summary.worstReserve) summary.worstReserveConditions.push_back(condition.name);
    const double rate = condition.numbers->jicoRate;
    if (!summary.worstJicoRate || rate > *summary.worstJicoRate) {
      summary.worstJicoRate = rate;
      summary.worstJicoRateConditions.clear();
    }
    if (rate == *summary.worstJicoRate) summary.worstJicoRateConditions.push_back(condition.name);
  }
  return summary;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The text takes 20 characters and its terminator for a four-digit year.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace jbmcheck::campaign
