#include "campaign/records/results.h"

namespace jbmcheck::campaign {

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::passed:
      return "passed";
    case Outcome::failed:
      return "failed";
    case Outcome::error:
      return "error";
  }
  return "error";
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
    }
    if (!condition.notes.empty()) ++summary.withNotes;
    if (!condition.numbers) continue;
    const double reserve = condition.numbers->reserve;
    if (!summary.worstReserve || reserve < *summary.worstReserve) {
      summary.worstReserve = reserve;
      summary.worstReserveConditions.clear();
    }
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

}  // namespace jbmcheck::campaign
