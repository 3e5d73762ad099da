/*
 * Turns the text a checker run leaves (standard output, standard error, plot file) into numbers,
 * verdicts, rows and notes. parseCheckerOutput splits the output into lines and reads each by
 * fixed index; within a line the helpers share a position `from` that moves right, so fields must
 * be read in printed order. The verdicts are read before the result line, which is checked against
 * them. The plot rows and the warnings go through the same line splitting.
 */
#include "campaign/run/checker_output.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "campaign/conditions/regular_file.h"
#include "campaign/records/row_evidence.h"

namespace jbmcheck::campaign {

namespace {

// The lines are views into `text`, which must outlive them. A final line end adds no empty line,
// but empty lines between others are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text between `before` and `after` in `line`, after position `from`.
bool between(std::string_view line, std::string_view before, std::string_view after,
             std::string_view& value, std::size_t& from) {
  const std::size_t start = line.find(before, from);
  if (start == std::string_view::npos) return false;
  const std::size_t valueStart = start + before.size();
  const std::size_t end = after.empty() ? line.size() : line.find(after, valueStart);
  if (end == std::string_view::npos) return false;
  value = line.substr(valueStart, end - valueStart);
  // The position stops at the start of `after`, not past it, so the next search may still match
  // text beginning there. On failure neither `value` nor `from` has changed.
  from = end;
  return true;
}

// When the text is found but is no number, `from` has already moved; a caller has to give up on
// the line rather than try another field from there.
bool field(std::string_view line, std::string_view before, std::string_view after, double& value,
           std::size_t& from) {
  std::string_view text;
  return between(line, before, after, text, from) && checkerNumber(text, value);
}

constexpr std::string_view kDigits = "0123456789";

// A count of values, as "%d" prints the length of a list: decimal digits that
// give 0 to INT_MAX. Anything else, a sign, an exponent or a value that no
// int holds, is not the checker's.
bool valueCount(std::string_view line, std::string_view before, std::string_view after, long& value,
                std::size_t& from, std::string& error) {
  std::string_view text;
  if (!between(line, before, after, text, from)) {
    error = kUnreadable;
    return false;
  }
  std::uint64_t count = 0;
  // from_chars stops at the first character that is no digit and still reports success, so "12x"
  // would pass as 12 without the digit test. A value too large even for 64 bits fails in
  // from_chars; one that fits there but not in an int, such as 2147483648 with a 32-bit int, fails
  // the last test.
  if (text.empty() || text.find_first_not_of(kDigits) != std::string_view::npos ||
      std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc{} ||
      count > static_cast<std::uint64_t>(INT_MAX)) {
    error = std::string(kUnreadable) + ": " + std::string(before) + shownField(text) +
            " is not a count (a whole number from 0 to " + std::to_string(INT_MAX) + ")";
    return false;
  }
  value = static_cast<long>(count);
  return true;
}

// A count of frames, which the checker holds as a double and prints as a
// whole number ("%.1f" with `decimals` ".0", "%.0f" with none): decimal
// digits, then the decimals, giving a finite value.
bool frameCount(std::string_view line, std::string_view before, std::string_view after,
                std::string_view decimals, double& value, std::size_t& from, std::string& error) {
  std::string_view text;
  if (!between(line, before, after, text, from)) {
    error = kUnreadable;
    return false;
  }
  // With decimals ".0", "120.0" splits into "120" and ".0". The min keeps the subtraction from
  // wrapping below zero when the text is shorter than the decimals.
  const std::string_view digits =
      text.substr(0, text.size() - std::min(text.size(), decimals.size()));
  // The size test refuses a text with no digits before the decimals, ".0" alone or an empty one.
  // "120.5" fails the comparison of the decimals, and "-3.0" the digit test.
  if (text.size() <= decimals.size() || text.substr(digits.size()) != decimals ||
      digits.find_first_not_of(kDigits) != std::string_view::npos ||
      !checkerNumber(digits, value) || !std::isfinite(value)) {
    error = std::string(kUnreadable) + ": " + std::string(before) + shownField(text) +
            " is not a count (a whole number of 0 or more)";
    return false;
  }
  return true;
}

// One of the verdict lines: its prefix, then "passed" or "FAILED".
bool verdict(std::string_view line, std::string_view prefix, std::string& word,
             std::string& error) {
  // substr cuts at the end of a short line, so such a line compares unequal instead of reading
  // past its end.
  if (line.substr(0, prefix.size()) != prefix) {
    error = kUnreadable;
    return false;
  }
  const std::string_view text = line.substr(prefix.size());
  if (text != kPassedWord && text != kFailedWord) {
    // The message drops the two spaces that indent the printed line, so a prefix must have at
    // least two characters.
    error = std::string(kUnreadable) + ": \"" + std::string(prefix.substr(2)) + shownField(text) +
            "\" is neither passed nor FAILED";
    return false;
  }
  word = std::string(text);
  return true;
}

}  // namespace

bool parseCheckerOutput(std::string_view out, int exitStatus, CheckerNumbers& numbers,
                        std::string& resultLine, std::string& error) {
  const auto unreadable = [&error] {
    error = kUnreadable;
    return false;
  };
  const std::vector<std::string_view> lines = linesOf(out);
  // The count is tested first: the fixed indexes here and below, up to 8, rely on it. Extra
  // output, even one more empty line, makes the whole text unreadable.
  if (lines.size() != 9 || lines[0] != "statistics:" || lines[5] != "result:") {
    return unreadable();
  }
  std::size_t from = 0;
  if (!valueCount(lines[1], "CuT=", "  ", numbers.cutValues, from, error) ||
      !valueCount(lines[1], "Ref=", "", numbers.refValues, from, error)) {
    return false;
  }
  // A position holds for one line only, so it starts again at 0 for each. In "CuT=12  Ref=15" the
  // first read leaves it at 6, on the two spaces, and "Ref=" is searched from there.
  from = 0;
  // This field must be present and numeric, but its value is dropped: the reserve that is kept
  // comes from the result line.
  double unusedReserve = 0;
  if (!field(lines[2], "min=", "ms", numbers.minDelay, from) ||
      !field(lines[2], "max=", "ms", numbers.maxDelay, from) ||
      !field(lines[2], "minDiffToReq=", "ms", unusedReserve, from)) {
    return unreadable();
  }
  from = 0;
  if (!frameCount(lines[3], "inserted=", " ", ".0", numbers.inserted, from, error) ||
      !frameCount(lines[3], "removed=", " ", ".0", numbers.removed, from, error) ||
      !frameCount(lines[3], "late=", "", "", numbers.late, from, error)) {
    return false;
  }
  if (!verdict(lines[6], "  delay criteria: ", numbers.delayVerdict, error) ||
      !verdict(lines[7], "  jico  criteria: ", numbers.jicoVerdict, error)) {
    return false;
  }

  const std::string_view result = lines[8];
  if (!readResultLine(result, exitStatus, numbers.delayVerdict, numbers.jicoVerdict,
                      numbers.reserve, numbers.jicoRate, error)) {
    return false;
  }
  // A copy, since `result` is only a view into `out`.
  resultLine = std::string(result);
  return true;
}

// Any malformed row discards those read before it, so a caller never gets part of a plot.
bool parsePlotData(std::string_view content, std::vector<PlotRow>& rows) {
  rows.clear();
  for (const std::string_view line : linesOf(content)) {
    // A comment, as gnuplot has it: the line a report's plot copy begins with.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find(';');
    // When the first ';' is missing, b becomes npos as well; searching from a + 1 would wrap to
    // the start of the line. In "50;20.5;31", a is 2 and b is 7, so the middle field is the 4
    // characters from 3.
    const std::size_t b = a == std::string_view::npos ? a : line.find(';', a + 1);
    PlotRow row;
    if (b == std::string_view::npos || !checkerNumber(line.substr(0, a), row.percent) ||
        !checkerNumber(line.substr(a + 1, b - a - 1), row.cut) ||
        !checkerNumber(line.substr(b + 1), row.refPlusMargin)) {
      rows.clear();
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

bool readPlotData(const std::string& path, std::vector<PlotRow>& rows, std::string* text,
                  std::string* error) {
  rows.clear();
  std::string content;
  std::string reason;
  if (!readRegularFile(path, content, reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  // A malformed row leaves `error` untouched, as it is set only when reading fails. `text` is
  // filled last, so it keeps its old value on either failure.
  if (!parsePlotData(content, rows)) return false;
  if (text != nullptr) *text = std::move(content);
  return true;
}

std::vector<Note> notesOfWarnings(std::string_view err) {
  constexpr std::string_view kWarning = "warning: ";
  std::vector<Note> notes;
  for (const std::string_view line : linesOf(err)) {
    // The words count only at the very start of a line; a line that has them further in gives no
    // note.
    if (line.substr(0, kWarning.size()) == kWarning) {
      notes.push_back({NoteKind::readingEndedEarly,
                       noteText(NoteKind::readingEndedEarly, line.substr(kWarning.size()))});
    }
  }
  return notes;
}

std::string firstLine(std::string_view text) {
  // Without a line end, find gives npos and substr takes the whole text; an empty text gives an
  // empty string.
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace jbmcheck::campaign
