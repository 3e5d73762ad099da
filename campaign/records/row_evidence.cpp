#include "campaign/records/row_evidence.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// Equal, or both not a number (JSON keeps NaN as null).
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool isVerdict(const std::string& word) { return word == kPassedWord || word == kFailedWord; }

bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 3 &&
         text.find_first_not_of("0123456789") == std::string_view::npos &&
         (text.size() == 1 || text[0] != '0');
}

// Whether `status` is one a run ends with (results.h's ConditionResult);
// `exitStatus` the checker's where it is one.
bool knownStatus(const std::string& status, int& exitStatus) {
  exitStatus = -1;
  if (status == kTimeoutStatus || status == kNotStartedStatus || status == kRefusedStatus ||
      status == kInputChangedStatus) {
    return true;
  }
  constexpr std::string_view kSignal = "signal ";
  if (status.rfind(kSignal, 0) == 0) return isDecimal(std::string_view(status).substr(7));
  if (!isDecimal(status)) return false;
  exitStatus = std::atoi(status.c_str());
  return exitStatus <= 255;
}

// A frame count as the checker prints one: whole, finite, 0 or more.
bool frameCount(double value) {
  return std::isfinite(value) && value >= 0 && value == std::floor(value);
}

bool valueCount(long value) { return value >= 0 && value <= INT_MAX; }

// The outcome the checker's run gives the row (before its notes), or false
// with `error` where the row's numbers disagree with its evidence.
bool checkedOutcome(const ConditionResult& row, Outcome& checked, std::string& error) {
  int exitStatus = -1;
  if (!knownStatus(row.status, exitStatus)) {
    error = "its status \"" + shownField(row.status) + "\" is none a run ends with";
    return false;
  }
  const bool finished = exitStatus == 0 || exitStatus == 1;
  if (row.numbers && row.resultLine.empty()) {
    error = "it has the checker's numbers but no result line";
    return false;
  }
  if (!row.numbers) {
    if (!row.resultLine.empty()) {
      error = "it has a result line but no numbers";
      return false;
    }
    if (row.hasPlot || row.diagnostics) {
      error = "it has a plot or diagnostics but no numbers of the checker's";
      return false;
    }
    // Status 0 or 1 without numbers: the checker's output could not be read.
    checked = Outcome::error;
    return true;
  }
  if (!finished) {
    error = "it has the checker's numbers, but its status " + row.status +
            " is not one of a finished run";
    return false;
  }
  const CheckerNumbers& n = *row.numbers;
  if (!isVerdict(n.delayVerdict) || !isVerdict(n.jicoVerdict)) {
    error = "its verdicts \"" + shownField(n.delayVerdict) + "\" and \"" +
            shownField(n.jicoVerdict) + "\" are not passed or FAILED";
    return false;
  }
  double reserve = 0;
  double jicoRate = 0;
  std::string why;
  if (!readResultLine(row.resultLine, exitStatus, n.delayVerdict, n.jicoVerdict, reserve, jicoRate,
                      why)) {
    error = "its status, verdicts and result line disagree: " + why;
    return false;
  }
  if (!sameNumber(reserve, n.reserve) || !sameNumber(jicoRate, n.jicoRate)) {
    error = "its reserve " + reserveText(n.reserve) + " and JICO rate " + jicoRateText(n.jicoRate) +
            " are not its result line's";
    return false;
  }
  if (!frameCount(n.inserted) || !frameCount(n.removed) || !frameCount(n.late) ||
      !valueCount(n.cutValues) || !valueCount(n.refValues)) {
    error = "a count of its statistics is not a count the checker prints";
    return false;
  }
  if (row.diagnostics && !diagnosticsAgree(*row.diagnostics, n, error)) return false;
  checked = exitStatus == 0 ? Outcome::passed : Outcome::failed;
  return true;
}

}  // namespace

// from_chars gives strtod's value without a copy and at a fraction of its
// cost: a plot data file holds 3,000 numbers, and a campaign reads
// thousands of files. Anything else goes to strtod itself.
std::string shownField(std::string_view text) {
  constexpr std::size_t kShownBytes = 40;
  return text.size() <= kShownBytes ? std::string(text)
                                    : std::string(text.substr(0, kShownBytes)) + "...";
}

bool checkerNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec == std::errc{} && read.ptr == text.data() + text.size()) return true;
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size();
}

bool readResultLine(std::string_view result, int exitStatus, const std::string& delayVerdict,
                    const std::string& jicoVerdict, double& reserve, double& jicoRate,
                    std::string& error) {
  const auto unreadable = [&error] {
    error = kUnreadable;
    return false;
  };
  // reserve;jicoRate;passed at the right end of the result line.
  const std::size_t third = result.rfind(';');
  if (third == std::string_view::npos || third == 0) return unreadable();
  const std::size_t second = result.rfind(';', third - 1);
  if (second == std::string_view::npos || second == 0) return unreadable();
  const std::size_t first = result.rfind(';', second - 1);
  if (first == std::string_view::npos) return unreadable();
  if (!checkerNumber(result.substr(first + 1, second - first - 1), reserve) ||
      !checkerNumber(result.substr(second + 1, third - second - 1), jicoRate)) {
    return unreadable();
  }
  const std::string_view overall = result.substr(third + 1);
  if (overall != "1" && overall != "0") {
    error = std::string(kUnreadable) + ": the result line ends in \"" + shownField(overall) +
            "\", neither 1 (passed) nor 0";
    return false;
  }
  // The checker's one rule, three times: both criteria passed, the last
  // field 1 and the status 0; otherwise 0 and 1. Output that breaks it is
  // not the checker's, and no verdict is taken from it.
  const bool passed = delayVerdict == kPassedWord && jicoVerdict == kPassedWord;
  if ((overall == "1") != passed || (exitStatus == 0) != passed) {
    error = "the checker's verdicts disagree: status " + std::to_string(exitStatus) +
            ", delay criteria " + delayVerdict + ", jico criteria " + jicoVerdict +
            ", the result line's last field " + std::string(overall);
    return false;
  }
  return true;
}

bool diagnosticsAgree(const Diagnostics& diagnostics, const CheckerNumbers& n, std::string& error) {
  std::string differences;
  const auto compare = [&](const char* what, const std::string& ours, const std::string& theirs) {
    if (ours == theirs) return;
    differences += std::string(differences.empty() ? "" : ", ") + what + " " + ours +
                   " against the checker's " + theirs;
  };
  compare("reserve", diagnostics.reserveText, reserveText(n.reserve));
  compare("JICO rate", diagnostics.jicoRateText, jicoRateText(n.jicoRate));
  compare("inserted", frameCountText(diagnostics.jico.inserted), frameCountText(n.inserted));
  compare("removed", frameCountText(diagnostics.jico.removed), frameCountText(n.removed));
  compare("late", lateCountText(diagnostics.jico.late), lateCountText(n.late));
  if (differences.empty()) return true;
  error = "the diagnostics disagree with the checker's result line: " + differences;
  return false;
}

bool rowAgreesWithEvidence(const ConditionResult& row, std::string& error) {
  Outcome checked = Outcome::error;
  if (!checkedOutcome(row, checked, error)) return false;
  // Without the notes --strict counted, or with every note counted: the
  // report does not say which kinds were allowed.
  const Outcome plain = conditionOutcome(checked, row, std::nullopt);
  const Outcome strict = conditionOutcome(checked, row, StrictNotes());
  if (row.outcome == plain || row.outcome == strict) return true;
  error = std::string("its outcome is ") + outcomeWord(row.outcome) + ", but its status " +
          row.status + (row.numbers ? ", verdicts and result line make it " : " makes it ") +
          outcomeWord(plain) + (strict != plain ? std::string(" or ") + outcomeWord(strict) : "");
  return false;
}

}  // namespace jbmcheck::campaign
