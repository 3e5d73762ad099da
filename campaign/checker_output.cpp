/*
 * Turns the text a checker run printed, and the plot data file of a run, into numbers, verdicts
 * and notes. parseCheckerOutput accepts one fixed layout of nine lines and takes most of its
 * numbers through field, which joins between (find the text) and number (convert it). readPlotData
 * splits its file with the same linesOf and converts with the same number. The views passed around
 * point into the caller's text or the file's content, so whatever is kept is copied out into
 * strings or doubles.
 */
#include "campaign/checker_output.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "input/whole_file.h"

namespace jbmcheck::campaign {

namespace {

// A '\n' at the very end adds no empty line, so "a\nb\n" and "a\nb" both give two lines; empty
// lines in between are kept. The views last only as long as the storage behind `text`.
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

// strtod over a view: the number must fill it exactly. The checker's numbers
// (printf's "%f" and "%.1f") are read by from_chars, which gives strtod's
// value without a copy and at a fraction of its cost: a plot data file holds
// 3,000 of them, and a campaign reads thousands of files. Anything else goes
// to strtod itself.
bool number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec == std::errc{} && read.ptr == text.data() + text.size()) return true;
  // strtod needs a terminated string, hence the copy. It also takes forms from_chars refuses, such
  // as a leading '+', and turns a number too large for a double into infinity, which still counts
  // as read.
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size();
}

// The text between `before` and `after` in `line`, after position `from`.
bool between(std::string_view line, std::string_view before, std::string_view after,
             std::string_view& value, std::size_t& from) {
  // `value` and `from` change only on success. `from` is then left at the start of `after`, so
  // successive calls on one line find its fields only in their printed order.
  const std::size_t start = line.find(before, from);
  if (start == std::string_view::npos) return false;
  const std::size_t valueStart = start + before.size();
  const std::size_t end = after.empty() ? line.size() : line.find(after, valueStart);
  if (end == std::string_view::npos) return false;
  value = line.substr(valueStart, end - valueStart);
  from = end;
  return true;
}

bool field(std::string_view line, std::string_view before, std::string_view after, double& value,
           std::size_t& from) {
  std::string_view text;
  return between(line, before, after, text, from) && number(text, value);
}

}  // namespace

bool parseCheckerOutput(std::string_view out, CheckerNumbers& numbers, std::string& resultLine) {
  const std::vector<std::string_view> lines = linesOf(out);
  // The count is exact: one line more or less refuses the whole output. The content of lines[4] is
  // not looked at.
  if (lines.size() != 9 || lines[0] != "statistics:" || lines[5] != "result:") return false;
  std::size_t from = 0;
  double cut = 0;
  double ref = 0;
  if (!field(lines[1], "CuT=", "  ", cut, from) || !field(lines[1], "Ref=", "", ref, from)) {
    return false;
  }
  numbers.cutValues = static_cast<long>(cut);
  numbers.refValues = static_cast<long>(ref);
  from = 0;
  // Read only to check the form of the line; the reserve that is kept comes from the result line.
  double unusedReserve = 0;
  if (!field(lines[2], "min=", "ms", numbers.minDelay, from) ||
      !field(lines[2], "max=", "ms", numbers.maxDelay, from) ||
      !field(lines[2], "minDiffToReq=", "ms", unusedReserve, from)) {
    return false;
  }
  from = 0;
  if (!field(lines[3], "inserted=", " ", numbers.inserted, from) ||
      !field(lines[3], "removed=", " ", numbers.removed, from) ||
      !field(lines[3], "late=", "", numbers.late, from)) {
    return false;
  }
  const std::string_view delayPrefix = "  delay criteria: ";
  const std::string_view jicoPrefix = "  jico  criteria: ";
  if (lines[6].substr(0, delayPrefix.size()) != delayPrefix ||
      lines[7].substr(0, jicoPrefix.size()) != jicoPrefix) {
    return false;
  }
  numbers.delayVerdict = std::string(lines[6].substr(delayPrefix.size()));
  numbers.jicoVerdict = std::string(lines[7].substr(jicoPrefix.size()));

  // reserve;jicoRate;passed at the right end of the result line.
  const std::string_view result = lines[8];
  // Searching from the right lets the fields before these three hold semicolons themselves:
  // "a;b;-109.4;6.050000;failed" gives -109.4 and 6.050000.
  const std::size_t third = result.rfind(';');
  // A ';' at position 0 has nothing before it, and third - 1 would wrap around to a search of the
  // whole line.
  if (third == std::string_view::npos || third == 0) return false;
  const std::size_t second = result.rfind(';', third - 1);
  if (second == std::string_view::npos || second == 0) return false;
  const std::size_t first = result.rfind(';', second - 1);
  if (first == std::string_view::npos) return false;
  if (!number(result.substr(first + 1, second - first - 1), numbers.reserve) ||
      !number(result.substr(second + 1, third - second - 1), numbers.jicoRate)) {
    return false;
  }
  // Set only when everything was read, whereas `numbers` may be partly filled after a false
  // return.
  resultLine = std::string(result);
  return true;
}

bool readPlotData(const std::string& path, std::vector<PlotRow>& rows, std::string* text) {
  rows.clear();
  std::string content;
  if (!readWholeFile(path, content)) return false;
  for (const std::string_view line : linesOf(content)) {
    if (line.empty()) continue;
    const std::size_t a = line.find(';');
    // Passes npos on, since a + 1 would wrap to 0 and restart the search at the beginning of the
    // line. The third value takes the rest of the line, so a fourth field makes its conversion
    // fail.
    const std::size_t b = a == std::string_view::npos ? a : line.find(';', a + 1);
    PlotRow row;
    if (b == std::string_view::npos || !number(line.substr(0, a), row.percent) ||
        !number(line.substr(a + 1, b - a - 1), row.cut) ||
        !number(line.substr(b + 1), row.refPlusMargin)) {
      rows.clear();
      return false;
    }
    rows.push_back(row);
  }
  // The moved content is no longer needed, as the rows hold numbers and no views.
  if (text != nullptr) *text = std::move(content);
  return true;
}

std::vector<Note> notesOfWarnings(std::string_view err) {
  constexpr std::string_view kWarning = "warning: ";
  std::vector<Note> notes;
  for (const std::string_view line : linesOf(err)) {
    if (line.substr(0, kWarning.size()) == kWarning) {
      notes.push_back({"reading-ended-early", std::string(line.substr(kWarning.size()))});
    }
  }
  return notes;
}

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace jbmcheck::campaign
