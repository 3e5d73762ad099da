/*
 * Pairs the conditions of two campaigns by name, puts each pair into one class of change and words
 * the result. compareCampaigns does the matching, hands each matched pair to comparePair, then
 * fills in the label columns and the counts. The text functions need the same two campaigns again,
 * because a pair refers to its conditions by their positions. A regression can come from the
 * verdict, a note, the delay reserve or the JICO rate; the bits of regressedBy say which, and the
 * texts rely on them to name the cause.
 */
#include "campaign/compare/compare.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "campaign/records/visible_text.h"
#include "input/traces.h"

namespace jbmcheck::campaign {

namespace {

// A double counts whole units exactly below 2^53.
constexpr double kExactUnits = 9007199254740992.0;
// Each scale turns a number into units of its last printed digit: a reserve of 12.3 is 123 units.
// It has to follow the format the number is printed with, or the changes would no longer agree
// with the printed values.
constexpr double kReserveScale = 10.0;    // "%.1f"
constexpr double kJicoRateScale = 1.0e6;  // "%f"

// Each class of pair: its word and its count in the summary.
struct ChangeClass {
  Change change;
  const char* word;
  // A pointer to the member, so that one table gives both the word of a class and the counter to
  // raise for it.
  std::size_t ComparisonSummary::*count;
};

constexpr ChangeClass kChangeClasses[] = {
    {Change::regressed, "regressed", &ComparisonSummary::regressed},
    {Change::improved, "improved", &ComparisonSummary::improved},
    {Change::worse, "worse", &ComparisonSummary::worse},
    {Change::better, "better", &ComparisonSummary::better},
    {Change::unchanged, "unchanged", &ComparisonSummary::unchanged},
    {Change::inputsDiffer, "inputs differ", &ComparisonSummary::inputsDiffer},
    {Change::added, "added", &ComparisonSummary::added},
    {Change::removed, "removed", &ComparisonSummary::removed},
};

// A Change added to the enum without its row would read as "unchanged": the
// table holds every enumerator, in the enum's order.
constexpr bool listsEveryChangeInOrder() {
  constexpr std::size_t kRows = sizeof kChangeClasses / sizeof kChangeClasses[0];
  // Change::removed has to stay the last enumerator, as its value plus one is taken for the number
  // of them: 7 + 1 = 8 rows.
  if (kRows != static_cast<std::size_t>(Change::removed) + 1) return false;
  for (std::size_t k = 0; k < kRows; ++k) {
    if (kChangeClasses[k].change != static_cast<Change>(k)) return false;
  }
  return true;
}
static_assert(listsEveryChangeInOrder());

const ChangeClass& classOf(Change change) {
  for (const ChangeClass& entry : kChangeClasses) {
    if (entry.change == change) return entry;
  }
  // Reached only by a value that is no enumerator, since the assertion above ties the rows to the
  // enum.
  return kChangeClasses[static_cast<std::size_t>(Change::unchanged)];  // none of them
}

// The positions of `results`' conditions in the order of their names, those
// of one name in their campaign's order.
std::vector<std::size_t> byName(const CampaignResults& results) {
  std::vector<std::size_t> order(results.conditions.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The sort has to be stable: pairing matches the k-th condition of a name with the k-th of that
  // name on the other side, and an unstable sort could swap duplicates.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return results.conditions[a].name < results.conditions[b].name;
  });
  return order;
}

// The SHA-256 the record gives the file of `argument`; empty where it has none.
const std::string& hashOf(const ConditionResult& condition, std::string_view argument) {
  // Static because the function returns a reference, which must still be valid after the call when
  // no input matches.
  static const std::string kNone;
  for (const InputFile& input : condition.inputs) {
    if (input.argument == argument) return input.sha256;
  }
  return kNone;
}

bool hashesDiffer(const ConditionResult& b, const ConditionResult& c, std::string_view argument) {
  const std::string& before = hashOf(b, argument);
  const std::string& after = hashOf(c, argument);
  // A hash missing on either side is no evidence of a difference, so the input then counts as the
  // same.
  return !before.empty() && !after.empty() && before != after;
}

std::vector<std::string> differingInputs(const ConditionResult& b, const ConditionResult& c) {
  std::vector<std::string> differ;
  if (hashesDiffer(b, c, "profile")) differ.emplace_back("profile");
  if (b.arguments.framesPerPacket != c.arguments.framesPerPacket) {
    differ.emplace_back("framesPerPacket");
  }
  if (hashesDiffer(b, c, "netsim")) differ.emplace_back("netsim");
  // A SID size is its argument's text; a SID file is its content.
  const bool sizeBefore = sidArgumentIsNumber(b.arguments.sid);
  const bool sizeAfter = sidArgumentIsNumber(c.arguments.sid);
  // A size against a file always differs. Two sizes are compared as text, and two files by their
  // hashes, so the same content under another path is no difference.
  if (sizeBefore != sizeAfter || (sizeBefore && b.arguments.sid != c.arguments.sid) ||
      (!sizeBefore && hashesDiffer(b, c, "sid"))) {
    differ.emplace_back("sid");
  }
  return differ;
}

// The kinds of `notes` that `others` has none of, each once.
std::vector<std::string> kindsNotIn(const std::vector<Note>& notes,
                                    const std::vector<Note>& others) {
  std::vector<std::string> kinds;
  for (const Note& note : notes) {
    const bool inOthers = std::any_of(others.begin(), others.end(),
                                      [&](const Note& other) { return other.kind == note.kind; });
    const char* kind = noteKindWord(note.kind);
    // Several notes of one kind give one entry: notes of kinds A, A and B against others with only
    // B give just A.
    if (!inOthers && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

// The kinds of the candidate's notes that make the pair regress under
// `rules`, each once.
std::vector<std::string> countedKinds(const ConditionResult& before, const ConditionResult& after,
                                      const NoteRules& rules) {
  // --allow-note leaves a kind out here as it does from a campaign's --strict.
  const StrictNotes notAllowed(rules.allowed);
  std::vector<std::string> kinds;
  for (const Note& note : after.notes) {
    const auto sameKind = [&](const Note& other) { return other.kind == note.kind; };
    const bool known = std::any_of(before.notes.begin(), before.notes.end(), sameKind);
    const char* kind = noteKindWord(note.kind);
    // Without --strict only a kind the baseline had none of counts; with it, a kind counts even if
    // the baseline had it too. An allowed kind is left out in both cases.
    if (notAllowed.counts(note) && (rules.strict || !known) &&
        std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

bool hasKind(const std::vector<Note>& notes, const std::string& word) {
  return std::any_of(notes.begin(), notes.end(),
                     [&](const Note& note) { return word == noteKindWord(note.kind); });
}

NumberChanges numberChanges(const CheckerNumbers& b, const CheckerNumbers& c) {
  NumberChanges changes;
  // Changes are candidate minus baseline, so a positive reserve change is a gain while a positive
  // JICO rate change is a loss. The tests in comparePair take their signs from this.
  changes.reserve = printedChange(b.reserve, c.reserve, kReserveScale);
  changes.jicoRate = printedChange(b.jicoRate, c.jicoRate, kJicoRateScale);
  changes.inserted = c.inserted - b.inserted;
  changes.removed = c.removed - b.removed;
  changes.late = c.late - b.late;
  return changes;
}

PairComparison comparePair(const CampaignResults& baseline, std::size_t b,
                           const CampaignResults& candidate, std::size_t c,
                           const Tolerances& tolerances, const NoteRules& rules) {
  PairComparison pair;
  pair.baseline = b;
  pair.candidate = c;
  const ConditionResult& before = baseline.conditions[b];
  const ConditionResult& after = candidate.conditions[c];
  pair.name = after.name;
  const bool passedBefore = before.outcome == Outcome::passed;
  const bool passedAfter = after.outcome == Outcome::passed;
  // Only passed or not passed matters here: passed to error is newly failed, while failed to error
  // is unchanged, though the outcome texts still show that move.
  pair.verdict = passedBefore == passedAfter ? VerdictChange::unchanged
                 : passedBefore              ? VerdictChange::newlyFailed
                                             : VerdictChange::newlyPassed;
  pair.notesAdded = kindsNotIn(after.notes, before.notes);
  pair.notesRemoved = kindsNotIn(before.notes, after.notes);
  pair.inputsDiffer = differingInputs(before, after);

  // The causes are gathered as bits on both sides first, because a pair can regress and improve at
  // once; the class is chosen only further down.
  unsigned regressed = pair.verdict == VerdictChange::newlyFailed ? kByVerdict : 0u;
  unsigned improved = pair.verdict == VerdictChange::newlyPassed ? kByVerdict : 0u;
  pair.notesCounted = countedKinds(before, after, rules);
  if (!pair.notesCounted.empty()) regressed |= kByNote;
  // Moved at all, within the tolerances or without them: worse or better.
  bool worse = false;
  bool better = false;
  // Where either side has no numbers, pair.numbers stays unset and only the verdict and the notes
  // can judge the pair.
  if (before.numbers && after.numbers) {
    pair.numbers = numberChanges(*before.numbers, *after.numbers);
    // A NaN change compares false either way: it decides nothing.
    if (const std::optional<double>& tolerance = tolerances.reserveMs) {
      // The tolerance itself is still within: with 0.5, a change of -0.5 does not regress and -0.6
      // does. Without a tolerance a number cannot regress or improve the pair, only make it worse
      // or better.
      if (pair.numbers->reserve < -*tolerance) regressed |= kByReserve;
      if (pair.numbers->reserve > *tolerance) improved |= kByReserve;
    }
    if (const std::optional<double>& tolerance = tolerances.jicoRatePoints) {
      if (pair.numbers->jicoRate > *tolerance) regressed |= kByJicoRate;
      if (pair.numbers->jicoRate < -*tolerance) improved |= kByJicoRate;
    }
    // These ignore the tolerances and are used only when nothing regressed or improved, so a loss
    // of 0.1 ms under a tolerance of 0.5 ms makes the pair worse, not regressed.
    worse = pair.numbers->reserve < 0.0 || pair.numbers->jicoRate > 0.0;
    better = pair.numbers->reserve > 0.0 || pair.numbers->jicoRate < 0.0;
  }
  if (!pair.inputsDiffer.empty()) {
    // Other inputs make other numbers and maybe other notes: only a note
    // that counts whatever the baseline had, under --strict, judges the pair.
    if (rules.strict && !pair.notesCounted.empty()) {
      pair.change = Change::regressed;
      // Only the note bit is set, even if the verdict or a number also got worse, as those may
      // come from the other inputs. The texts then do not blame a number.
      pair.regressedBy = kByNote;
    } else {
      pair.change = Change::inputsDiffer;
      // The notes found above did not decide this pair; left in place, they would be worded as the
      // cause of a regression.
      pair.notesCounted.clear();
    }
  } else if (regressed != 0) {
    // A pair that regresses on one count and improves on another has
    // regressed: what got worse needs looking at either way.
    pair.change = Change::regressed;
    // The improvement bits are dropped here. A pair that newly failed while its reserve grew
    // beyond the tolerance keeps only kByVerdict, so the texts do not name the reserve on account
    // of its growth.
    pair.regressedBy = regressed;
  } else if (improved != 0) {
    pair.change = Change::improved;
    pair.improvedBy = improved;
  } else if (worse) {
    // Worse on one number and better on the other is worse, as a regression.
    pair.change = Change::worse;
  } else if (better) {
    pair.change = Change::better;
  } else {
    pair.change = Change::unchanged;
  }
  return pair;
}

// Where each label column of the comparison is in a side's columns.
std::vector<std::size_t> columnsIn(const std::vector<std::string>& names,
                                   const std::vector<std::string>& side) {
  std::vector<std::size_t> at;
  for (const std::string& name : names) {
    const auto found = std::find(side.begin(), side.end(), name);
    // kNoCondition doubles as the mark for a column this side does not have; compareCampaigns
    // tests for it before using the position.
    at.push_back(found == side.end() ? kNoCondition
                                     : static_cast<std::size_t>(found - side.begin()));
  }
  return at;
}

std::string labelAt(const ConditionResult& condition, std::size_t column) {
  // A condition may hold fewer labels than there are columns; the missing ones read as empty.
  return column < condition.labels.size() ? condition.labels[column] : std::string();
}

std::string checkerDifference(const CampaignResults& b, const CampaignResults& c) {
  // Files are compared only when both hashes are known. A different version is reported even
  // without them, and equal versions with different hashes are reported too.
  const bool filesDiffer =
      !b.checkerSha256.empty() && !c.checkerSha256.empty() && b.checkerSha256 != c.checkerSha256;
  if (b.checkerVersion == c.checkerVersion && !filesDiffer) return "";
  const auto checker = [](const CampaignResults& side) {
    return "version " + side.checkerVersion + ", SHA-256 " +
           (side.checkerSha256.empty() ? std::string("not read") : side.checkerSha256);
  };
  return "the campaigns were checked by different checkers: " + checker(b) + " (baseline) and " +
         checker(c) + " (candidate)";
}

std::string partialSides(const CampaignResults& b, const CampaignResults& c) {
  const auto side = [](const char* name, const CampaignResults& results, const char* shown) {
    if (!results.partial) return std::string();
    std::string shards;
    for (std::size_t k = 0; k < results.missingShards.size(); ++k) {
      // The last number is joined by "and", those between by commas: shards 1, 2 and 5 read "1, 2
      // and 5", and a single one has no separator.
      if (k > 0) shards += k + 1 == results.missingShards.size() ? " and " : ", ";
      shards += std::to_string(results.missingShards[k]);
    }
    return std::string("the ") + name + " is a partial merge, without " +
           (results.missingShards.size() == 1 ? "shard " : "shards ") + shards +
           " of its campaign, whose conditions show as " + shown;
  };
  const std::string before = side("baseline", b, "added");
  const std::string after = side("candidate", c, "removed");
  return before + (!before.empty() && !after.empty() ? "; " : "") + after;
}

// The notes that made the pair regress: "new note KIND" for a kind the
// baseline had none of, "note KIND (--strict)" for one it had or where there
// is no baseline (`before` nullptr).
void appendCountedNotes(std::vector<std::string>& parts, const PairComparison& pair,
                        const std::vector<Note>* before) {
  for (const std::string& kind : pair.notesCounted) {
    // A null baseline is tested first, as hasKind needs a list to search. An added condition
    // therefore reads "note KIND (--strict)", never "new note KIND".
    parts.push_back(before == nullptr || hasKind(*before, kind) ? "note " + kind + " (--strict)"
                                                                : "new note " + kind);
  }
}

std::string joinedParts(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// What changed in a pair of one side: only the notes --strict counted of an
// added condition, if any.
std::string oneSidedText(const PairComparison& pair) {
  std::vector<std::string> parts;
  // A removed condition has no candidate notes to count, so its text is always empty. An added one
  // has text only if --strict counted a note.
  if (pair.baseline == kNoCondition) appendCountedNotes(parts, pair, nullptr);
  return joinedParts(parts);
}

std::string outcomeText(const ConditionResult& condition) {
  if (condition.outcome != Outcome::error) return outcomeWord(condition.outcome);
  std::string text = "error (" + condition.status;
  if (!condition.message.empty()) text += ": " + condition.message;
  return text + ")";
}

}  // namespace

const char* changeWord(Change change) { return classOf(change).word; }

const char* verdictChangeWord(VerdictChange change) {
  constexpr struct {
    VerdictChange change;
    const char* word;
  } kWords[] = {{VerdictChange::none, ""},
                {VerdictChange::unchanged, "unchanged"},
                {VerdictChange::newlyFailed, "newly failed"},
                {VerdictChange::newlyPassed, "newly passed"}};
  for (const auto& entry : kWords) {
    if (entry.change == change) return entry.word;
  }
  return "";
}

std::string signedNumberText(double change, NumberText text) {
  // A change of none is written without a sign, also where it is -0.
  if (change == 0.0) change = 0.0;
  // Appended rather than "+" + ...: g++ 12 warns of an overlap that cannot
  // happen for a one-character literal before a temporary.
  std::string signedText = change > 0.0 ? "+" : "";
  return signedText.append(text(change));
}

// Subtracts the values as rounded to their printed digits, so that a change agrees with the two
// numbers a reader sees: 12.34 to 12.36 at scale 10 is 124 - 123 = 1 unit, a change of 0.1 and not
// 0.02.
double printedChange(double before, double after, double scale) {
  const double from = before * scale;
  const double to = after * scale;
  if (std::fabs(from) < kExactUnits && std::fabs(to) < kExactUnits) {
    // Subtracting whole units and dividing once gives the double nearest the decimal change. From
    // 12.3 to 12.6 this is 3 / 10, equal to a tolerance given as 0.3, where plain subtraction
    // would miss it by a rounding error.
    return (std::round(to) - std::round(from)) / scale;
  }
  // Also the way for NaN and infinity, since neither passes the test above; the result may then be
  // NaN, which comparePair lets decide nothing.
  return after - before;
}

Comparison compareCampaigns(const CampaignResults& baseline, const CampaignResults& candidate,
                            const Tolerances& tolerances, const NoteRules& notes) {
  Comparison comparison;
  comparison.tolerances = tolerances;
  comparison.notes = notes;
  comparison.checkerDifference = checkerDifference(baseline, candidate);
  comparison.partialSides = partialSides(baseline, candidate);
  comparison.labelNames = candidate.labelNames;
  // The candidate's columns come first in their order, then those only the baseline has: candidate
  // A, B and baseline B, C give A, B, C.
  for (const std::string& name : baseline.labelNames) {
    if (std::find(comparison.labelNames.begin(), comparison.labelNames.end(), name) ==
        comparison.labelNames.end()) {
      comparison.labelNames.push_back(name);
    }
  }
  const std::vector<std::size_t> candidateColumns =
      columnsIn(comparison.labelNames, candidate.labelNames);
  const std::vector<std::size_t> baselineColumns =
      columnsIn(comparison.labelNames, baseline.labelNames);

  // The two lists in name order, walked side by side: the k-th of a name on
  // one side meets the k-th of it on the other.
  const std::vector<std::size_t> before = byName(baseline);
  const std::vector<std::size_t> after = byName(candidate);
  // The two marks are indexed by different sides: partner by the candidate's position, giving the
  // baseline's, and paired by the baseline's position. Later, the first finds the added conditions
  // and the second the removed ones.
  std::vector<std::size_t> partner(candidate.conditions.size(), kNoCondition);
  std::vector<bool> paired(baseline.conditions.size(), false);
  // The smaller name is skipped, as the other side's sorted list can no longer hold it. With a, a,
  // b against a, b, b, the first a and the first b are paired, the second a counts as removed and
  // the second b as added. Whatever is left when one list ends stays unpaired.
  for (std::size_t i = 0, j = 0; i < before.size() && j < after.size();) {
    const std::string& b = baseline.conditions[before[i]].name;
    const std::string& c = candidate.conditions[after[j]].name;
    if (b < c) {
      ++i;
    } else if (c < b) {
      ++j;
    } else {
      partner[after[j]] = before[i];
      paired[before[i]] = true;
      ++i;
      ++j;
    }
  }

  comparison.pairs.reserve(candidate.conditions.size() + baseline.conditions.size());
  // Pairs keep the candidate's own order, not the name order used for matching; the removed
  // conditions follow in the baseline's order.
  for (std::size_t c = 0; c < candidate.conditions.size(); ++c) {
    PairComparison pair;
    if (partner[c] == kNoCondition) {
      pair.candidate = c;
      pair.name = candidate.conditions[c].name;
      pair.change = Change::added;
      // Under --strict a note counts as it would in the campaign alone,
      // baseline or none.
      if (notes.strict) {
        // An empty condition stands in for the baseline. It has no notes, so each kind that is not
        // allowed counts.
        pair.notesCounted = countedKinds(ConditionResult(), candidate.conditions[c], notes);
        if (!pair.notesCounted.empty()) {
          pair.change = Change::regressed;
          pair.regressedBy = kByNote;
        }
      }
    } else {
      pair = comparePair(baseline, partner[c], candidate, c, tolerances, notes);
    }
    comparison.pairs.push_back(std::move(pair));
  }
  for (std::size_t b = 0; b < baseline.conditions.size(); ++b) {
    if (paired[b]) continue;
    PairComparison pair;
    pair.baseline = b;
    pair.name = baseline.conditions[b].name;
    pair.change = Change::removed;
    comparison.pairs.push_back(std::move(pair));
  }

  ComparisonSummary& summary = comparison.summary;
  for (PairComparison& pair : comparison.pairs) {
    for (std::size_t k = 0; k < comparison.labelNames.size(); ++k) {
      // The candidate's label wins where it has the column, even if that label is empty. The
      // baseline's is used for a removed condition or a column only the baseline has, and a column
      // known to neither side of the pair stays empty, so that labels line up with labelNames.
      if (pair.candidate != kNoCondition && candidateColumns[k] != kNoCondition) {
        pair.labels.push_back(labelAt(candidate.conditions[pair.candidate], candidateColumns[k]));
      } else if (pair.baseline != kNoCondition && baselineColumns[k] != kNoCondition) {
        pair.labels.push_back(labelAt(baseline.conditions[pair.baseline], baselineColumns[k]));
      } else {
        pair.labels.emplace_back();
      }
    }
    ++summary.total;
    // Each pair raises one class counter, so the eight classes add up to total. The counter below
    // is no ninth class: kByNote is set only on regressed pairs, so counted is a part of
    // regressed.
    ++(summary.*classOf(pair.change).count);
    if ((pair.regressedBy & kByNote) != 0) ++summary.counted;
  }
  return comparison;
}

std::string changeText(const Comparison& comparison, const PairComparison& pair,
                       const CampaignResults& baseline, const CampaignResults& candidate) {
  if (pair.baseline == kNoCondition || pair.candidate == kNoCondition) return oneSidedText(pair);
  const ConditionResult& before = baseline.conditions[pair.baseline];
  const ConditionResult& after = candidate.conditions[pair.candidate];
  std::vector<std::string> parts;
  if (before.outcome != after.outcome) {
    parts.push_back(outcomeText(before) + " -> " + outcomeText(after));
  }
  if (before.numbers && after.numbers && pair.numbers) {
    const CheckerNumbers& b = *before.numbers;
    const CheckerNumbers& c = *after.numbers;
    // A number counts as beyond its tolerance only if its bit decided the pair's class; the values
    // are not compared with the tolerance again here, so the text cannot contradict the class.
    const unsigned beyond = pair.regressedBy | pair.improvedBy;
    const bool within = pair.change == Change::worse || pair.change == Change::better;
    // How far a number moved, and what its tolerance made of that.
    const auto movedText = [&](double change, NumberText text, const char* unit,
                               const std::optional<double>& tolerance, bool beyondIt) {
      std::string moved = " (" + signedNumberText(change, text) + unit;
      if (tolerance) {
        moved += std::string(beyondIt ? ", beyond" : ", within") + " the tolerance of " +
                 printed("%g", *tolerance) + unit;
      }
      return moved + ")";
    };
    const bool reserveMoved = within && pair.numbers->reserve != 0.0;
    // A number is also shown when only its verdict changed. It then reads as the two values alone,
    // without the movement and the tolerance in brackets.
    if ((beyond & kByReserve) != 0 || reserveMoved || b.delayVerdict != c.delayVerdict) {
      std::string part =
          "delay reserve " + reserveText(b.reserve) + " -> " + reserveText(c.reserve) + " ms";
      if ((beyond & kByReserve) != 0 || reserveMoved) {
        part += movedText(pair.numbers->reserve, reserveText, " ms",
                          comparison.tolerances.reserveMs, (beyond & kByReserve) != 0);
      }
      parts.push_back(part);
    }
    const bool rateMoved = within && pair.numbers->jicoRate != 0.0;
    if ((beyond & kByJicoRate) != 0 || rateMoved || b.jicoVerdict != c.jicoVerdict) {
      std::string part =
          "JICO rate " + jicoRateText(b.jicoRate) + " -> " + jicoRateText(c.jicoRate) + " %";
      if ((beyond & kByJicoRate) != 0 || rateMoved) {
        part += movedText(pair.numbers->jicoRate, jicoRateText, " points",
                          comparison.tolerances.jicoRatePoints, (beyond & kByJicoRate) != 0);
      }
      parts.push_back(part);
    }
  }
  appendCountedNotes(parts, pair, &before.notes);
  return joinedParts(parts);
}

std::string reasonText(const PairComparison& pair, const CampaignResults& baseline,
                       const CampaignResults& candidate) {
  // A pair with one side must leave here, because kNoCondition is no position to index the
  // conditions with. The same test opens changeText.
  if (pair.baseline == kNoCondition || pair.candidate == kNoCondition) return oneSidedText(pair);
  const ConditionResult& before = baseline.conditions[pair.baseline];
  const ConditionResult& after = candidate.conditions[pair.candidate];
  std::vector<std::string> parts;
  if (pair.change == Change::inputsDiffer) {
    std::string part = "inputs differ:";
    for (std::size_t k = 0; k < pair.inputsDiffer.size(); ++k) {
      part += (k == 0 ? " " : ", ") + pair.inputsDiffer[k];
    }
    parts.push_back(part);
  }
  if (before.outcome != after.outcome) {
    parts.push_back(std::string(outcomeWord(before.outcome)) + " \xE2\x86\x92 " +  // U+2192
                    outcomeWord(after.outcome));
  }
  // With other inputs a change in the numbers says nothing of the candidate, so only the names of
  // those inputs, the outcomes and the notes are given.
  if (pair.numbers && pair.change != Change::inputsDiffer) {
    const unsigned beyond = pair.regressedBy | pair.improvedBy;
    const bool within = pair.change == Change::worse || pair.change == Change::better;
    // A number is named where it decided, moved in a worse or better pair,
    // or where its criterion's verdict changed: a JICO failure shows its
    // rate beside a reserve that grew.
    const bool verdicts = before.numbers && after.numbers;
    // One test for both numbers: the bit says whether the number decided the class, and the member
    // pointer picks which verdict to compare.
    const auto moved = [&](double change, unsigned criterion,
                           std::string CheckerNumbers::*verdict) {
      return (beyond & criterion) != 0 || (within && change != 0.0) ||
             (verdicts && (*before.numbers).*verdict != (*after.numbers).*verdict);
    };
    const double reserve = pair.numbers->reserve;
    // The finite test is needed besides moved, which can hold for a NaN: a NaN is unequal to 0,
    // and a changed verdict passes whatever the number is.
    if (moved(reserve, kByReserve, &CheckerNumbers::delayVerdict) && std::isfinite(reserve)) {
      parts.push_back("reserve " + signedNumberText(reserve, reserveText) + " ms");
    }
    const double rate = pair.numbers->jicoRate;
    if (moved(rate, kByJicoRate, &CheckerNumbers::jicoVerdict) && std::isfinite(rate)) {
      std::string text = signedNumberText(rate, jicoRateText);
      // "+4.820000" reads as "+4.82": the change is exact to the printed digits.
      if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        // Zeros are stripped only down to the point, so "+100.000000" becomes "+100." and then
        // "+100", keeping the zeros of the whole part.
        if (text.back() == '.') text.pop_back();
      }
      parts.push_back("JICO " + text + " pp");
    }
  }
  appendCountedNotes(parts, pair, &before.notes);
  return joinedParts(parts);
}

std::vector<std::string> regressionLines(const Comparison& comparison,
                                         const CampaignResults& baseline,
                                         const CampaignResults& candidate) {
  std::vector<std::string> lines;
  for (const PairComparison& pair : comparison.pairs) {
    if (pair.change != Change::regressed) continue;
    // The change text may carry the status and message of a condition that ended in error, so it
    // goes through logText just as the name does.
    lines.push_back("regressed " + logText(pair.name) + ": " +
                    logText(changeText(comparison, pair, baseline, candidate)));
  }
  return lines;
}

std::string summaryText(const ComparisonSummary& summary) {
  const std::string byNote =
      summary.counted == 0 ? std::string() : printed(" (%zu by a note)", summary.counted);
  // The arguments have to keep the order of the words in the format, which is not the order of the
  // enum. The note count stands inside the regressed figure, as in "3 regressed (2 by a note)",
  // because it is part of it.
  return printed(
      "%zu condition%s compared: %zu regressed%s, %zu improved, %zu worse, %zu better, "
      "%zu unchanged, %zu added, %zu removed, %zu inputs differ",
      summary.total, summary.total == 1 ? "" : "s", summary.regressed, byNote.c_str(),
      summary.improved, summary.worse, summary.better, summary.unchanged, summary.added,
      summary.removed, summary.inputsDiffer);
}

}  // namespace jbmcheck::campaign
