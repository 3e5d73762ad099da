/*
 * Condenses the results of a campaign into its summary and turns printf formats into strings.
 * summarize makes one pass over the conditions, counting outcomes and keeping the worst values
 * with the names that reach them; printed does the formatting, and formatted is its form for a
 * single number.
 */
#include "campaign/results.h"

#include <cstdarg>
#include <cstdio>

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
    // A strictly lower reserve restarts the list, and the equality test below then adds this
    // condition and later ties alike: reserves 3, 1, 1 leave 1 with the last two names.
    if (!summary.worstReserve || reserve < *summary.worstReserve) {
      summary.worstReserve = reserve;
      summary.worstReserveConditions.clear();
    }
    if (reserve == *summary.worstReserve) summary.worstReserveConditions.push_back(condition.name);
    const double rate = condition.numbers->jicoRate;
    // Here the highest rate is the worst, so the comparison is turned round.
    if (!summary.worstJicoRate || rate > *summary.worstJicoRate) {
      summary.worstJicoRate = rate;
      summary.worstJicoRateConditions.clear();
    }
    if (rate == *summary.worstJicoRate) summary.worstJicoRateConditions.push_back(condition.name);
  }
  return summary;
}

std::string formatted(const char* format, double value) { return printed(format, value); }

std::string printed(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf uses up `arguments`, so the second pass for a long text needs its own
  // copy.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // The length leaves out the terminating NUL: 511 characters fit the buffer, while 512 come
    // here and need 513 bytes until the resize drops the NUL.
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace jbmcheck::campaign
