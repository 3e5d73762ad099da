#include "campaign/conditions/conditions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "campaign/conditions/csv.h"
#include "campaign/conditions/sha256.h"
#include "campaign/records/visible_text.h"
#include "input/numbers.h"
#include "input/traces.h"
#include "input/whole_file.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kRequiredColumns[] = {"profile", "framesPerPacket", "netsim", "sid", "jbm"};
constexpr std::size_t kProfile = 0;
constexpr std::size_t kFramesPerPacket = 1;
constexpr std::size_t kNetsim = 2;
constexpr std::size_t kSid = 3;
constexpr std::size_t kJbm = 4;
constexpr std::size_t kRequiredCount = std::size(kRequiredColumns);
constexpr const char* kNameColumn = "name";
// The columns whose fields the checker takes as paths (the SID column's may
// be a size in bits, which holds no such byte either).
constexpr std::size_t kPathColumns[] = {kProfile, kNetsim, kSid, kJbm};

// The SID sizes the checker takes, in bits.
constexpr std::uint32_t kMaxSidSizeBits = 56;
constexpr std::uint32_t kBitsPerByte = 8;

// The files a run of the checker leaves beside the JBM trace it is given,
// named after the trace's path as given: its plot data and its gnuplot script
// (report/: the plot base name is the path + ".delayCdfPlot"), and the image
// that script has gnuplot write, which the checker refuses to have over one
// of its inputs just as the other two.
constexpr struct {
  const char* suffix;
  const char* kind;
} kPlotFiles[] = {
    {".delayCdfPlot.gnuplot.csv", "plot data file"},
    {".delayCdfPlot.gnuplot.txt", "plot script file"},
    {".delayCdfPlot.png", "plot image file"},
};

// Joins a relative path onto the conditions file's folder.
std::string resolved(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || path[0] == '/') return path;
  return folder + "/" + path;
}

std::string at(const std::string& file, std::size_t line, const std::string& what) {
  return file + ":" + std::to_string(line) + ": " + what;
}

// A path that cannot be given to the checker as it is: a NUL ends the
// argument, so the checker would read another file than the one checked here
// and the plot be looked for under another name; a CR or LF would split the
// lines of the checker's output and of the campaign's messages, and let a path
// forge a line of its own. Returns what is wrong with `path` (of `column`),
// or nothing.
std::string unusablePath(const char* column, const std::string& path) {
  static constexpr std::string_view kRefused("\0\r\n", 3);
  const std::size_t found = path.find_first_of(kRefused);
  if (found == std::string::npos) return "";
  const char* what = path[found] == '\0'   ? "a NUL byte"
                     : path[found] == '\r' ? "a carriage return (CR)"
                                           : "a line feed (LF)";
  return std::string("column \"") + column + "\": the path holds " + what + " at byte " +
         std::to_string(found + 1) + "; a path may not hold NUL, CR or LF";
}

// `field` in quotes, followed by the number the checker reads from it where
// that is not written the same ("-1" is read as 4294967295, "2x" as 2).
std::string quotedAsRead(const std::string& field, std::uint32_t value) {
  const std::string digits = std::to_string(value);
  std::string text = "\"" + field + "\"";
  if (digits != field) text += " (read as " + digits + ")";
  return text;
}

// What the checker refuses of a framesPerPacket field, whatever the other
// inputs: its atoi value held as unsigned 32 bits (parseFramesPerPacket) is
// neither 1 nor 2. Every text the checker takes is taken here ("2x", " 1",
// "+2", "01"), since the value is its very conversion. Nothing if it takes it.
std::string refusedFramesPerPacket(const std::string& field) {
  const std::uint32_t value = parseFramesPerPacket(field);
  if (value == 1 || value == 2) return "";
  return "framesPerPacket " + quotedAsRead(field, value) + ": the checker takes 1 or 2";
}

// What the checker refuses of a SID argument that is a number
// (sidArgumentIsNumber), whatever the other inputs: its strtoul value held as
// 16 bits (65544 is taken as 8) must be a size of 8 to 56 bits in whole
// bytes, or the checker ends with "Invalid SID frame size specified".
// Nothing if it takes it.
std::string refusedSidSize(const std::string& field) {
  const auto bits = static_cast<std::uint16_t>(parseUnsigned32(field));
  if (bits != 0 && bits <= kMaxSidSizeBits && bits % kBitsPerByte == 0) return "";
  return "sid " + quotedAsRead(field, bits) +
         ": the checker takes a SID size of 8 to 56 bits, a multiple of 8";
}

// --- Close matches for a missing column

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char lowered(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` in lower case without the separators written between words.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c != '_' && c != '-' && c != '.' && c != ' ') out += lowered(c);
  }
  return out;
}

// The words of `name` in lower case: split at every byte that is no ASCII
// letter or digit, and where camel case begins a word ("netSimTraceFile":
// net, sim, trace, file; "JBMTrace": jbm, trace).
std::vector<std::string> wordsOf(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    if (!isUpper(c) && !isLower(c) && !isDigit(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    const bool beginsWord = k > 0 && isUpper(c) &&
                            (isLower(name[k - 1]) || isDigit(name[k - 1]) ||
                             (isUpper(name[k - 1]) && k + 1 < name.size() && isLower(name[k + 1])));
    if (beginsWord && !word.empty()) {
      words.push_back(word);
      word.clear();
    }
    word += lowered(c);
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The fewest insertions, deletions, substitutions and swaps of two neighbours
// that turn `a` into `b` (optimal string alignment).
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// How close a header column is to a required column's name, the closer the
// smaller; nothing where it is not close. Close is, from the closest:
//   0. the same name in another case ("JBM");
//   1. the same once case and the separators '_', '-', '.' and blanks are
//      left out ("frames_per_packet");
//   2. the initials of the name's words, for a name of several ("fpp" for
//      framesPerPacket);
//   3. one a prefix of the other, of at least 3 characters ("prof",
//      "sidSize");
//   4. a column whose run of consecutive words makes the name
//      ("delayAndErrorProfile", "netSimTraceFile", "cut_jbm_trace");
//   5. at most one edit per 5 characters of the name, at least one
//      ("netsm", "porfile", "framesPerPakcet"), fewer edits closer.
// All of them but 4 compare the names with case and separators left out.
using Closeness = std::pair<int, std::size_t>;  // the rule, then the edits

std::optional<Closeness> closeness(std::string_view required, std::string_view column) {
  const auto sameIgnoringCase = [](char a, char b) { return lowered(a) == lowered(b); };
  if (std::equal(required.begin(), required.end(), column.begin(), column.end(),
                 sameIgnoringCase)) {
    return Closeness{0, 0};
  }
  const std::string name = folded(required);
  const std::string candidate = folded(column);
  if (candidate.empty()) return std::nullopt;
  if (candidate == name) return Closeness{1, 0};
  const std::vector<std::string> nameWords = wordsOf(required);
  if (nameWords.size() > 1) {
    std::string initials;
    for (const std::string& word : nameWords) initials += word[0];
    if (candidate == initials) return Closeness{2, 0};
  }
  constexpr std::size_t kShortestPrefix = 3;
  const std::size_t shorter = std::min(name.size(), candidate.size());
  if (shorter >= kShortestPrefix && name.compare(0, shorter, candidate, 0, shorter) == 0) {
    return Closeness{3, 0};
  }
  const std::vector<std::string> columnWords = wordsOf(column);
  for (std::size_t first = 0; first < columnWords.size(); ++first) {
    std::string run;
    for (std::size_t last = first; last < columnWords.size() && run.size() < name.size(); ++last) {
      run += columnWords[last];
      if (run == name) return Closeness{4, 0};
    }
  }
  constexpr std::size_t kCharactersPerEdit = 5;
  const std::size_t allowed = std::max<std::size_t>(1, name.size() / kCharactersPerEdit);
  if (candidate.size() <= name.size() + allowed && name.size() <= candidate.size() + allowed) {
    const std::size_t edits = editDistance(name, candidate);
    if (edits <= allowed) return Closeness{5, edits};
  }
  return std::nullopt;
}

// For each of `missing` (indices into kRequiredColumns), the header column
// suggested for it, or none. Each of `candidates` (columns of `header`) is
// suggested once at most: the closest pairs are taken first, a tie going to
// the earlier required column, then to the earlier header column.
std::vector<std::optional<std::size_t>> suggestions(const std::vector<std::size_t>& missing,
                                                    const std::vector<std::string>& header,
                                                    const std::vector<std::size_t>& candidates) {
  std::vector<std::tuple<Closeness, std::size_t, std::size_t>> pairs;
  for (std::size_t m = 0; m < missing.size(); ++m) {
    for (const std::size_t k : candidates) {
      if (const auto close = closeness(kRequiredColumns[missing[m]], header[k])) {
        pairs.emplace_back(*close, m, k);
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::optional<std::size_t>> suggested(missing.size());
  std::vector<bool> taken(header.size(), false);
  for (const auto& [close, m, k] : pairs) {
    if (suggested[m] || taken[k]) continue;
    suggested[m] = k;
    taken[k] = true;
  }
  return suggested;
}

// --- The header

struct Header {
  std::size_t columns = 0;
  std::size_t required[kRequiredCount] = {};
  std::optional<std::size_t> name;
  std::vector<std::size_t> labelColumns;
};

// A header of one column that holds ';' or a tab but no comma: the file is
// separated by another character, and naming five missing columns would hide
// that. Returns what is wrong, or nothing.
std::string otherSeparator(const CsvRow& row) {
  if (row.fields.size() != 1) return "";
  const std::string& only = row.fields.front();
  if (only.find(',') != std::string::npos) return "";
  const std::size_t found = only.find_first_of(";\t");
  if (found == std::string::npos) return "";
  return std::string("the header holds ") + (only[found] == ';' ? "';'" : "a tab") +
         " but no comma: the file must be comma-separated";
}

bool isResultsCsvColumn(const std::string& column) {
  return std::any_of(std::begin(kResultsCsvColumns), std::end(kResultsCsvColumns),
                     [&](const char* output) { return column == output; });
}

// Reads the header row: each column once and named, no label named as a
// column of results.csv, the required ones present. Appends its problems;
// returns true when there is none.
bool readHeader(const CsvRow& row, const std::string& shownName, Header& header,
                std::vector<std::string>& labelNames, std::vector<std::string>& problems) {
  if (const std::string problem = otherSeparator(row); !problem.empty()) {
    problems.push_back(at(shownName, row.line, problem));
    return false;
  }
  const std::size_t problemsBefore = problems.size();
  header.columns = row.fields.size();
  std::map<std::string, std::size_t> columnOf;
  std::vector<std::size_t> uniqueLabels;
  for (std::size_t k = 0; k < row.fields.size(); ++k) {
    const std::string& column = row.fields[k];
    if (column.size() > kMaxFieldBytes) {
      // Its name would go into every output; nothing else of it is looked at.
      problems.push_back(at(shownName, row.line,
                            "column " + std::to_string(k + 1) + ": its name is " +
                                std::to_string(column.size()) + " bytes; a field holds at most " +
                                std::to_string(kMaxFieldBytes)));
      continue;
    }
    const bool known = column == kNameColumn ||
                       std::any_of(std::begin(kRequiredColumns), std::end(kRequiredColumns),
                                   [&](const char* required) { return column == required; });
    if (!known && !column.empty()) {
      header.labelColumns.push_back(k);
      labelNames.push_back(column);
    }
    if (column.empty()) {
      problems.push_back(
          at(shownName, row.line, "column " + std::to_string(k + 1) + " has no name"));
    } else if (!columnOf.emplace(column, k).second) {
      problems.push_back(at(shownName, row.line, "column \"" + column + "\" appears twice"));
    } else if (!known) {
      uniqueLabels.push_back(k);
      if (isResultsCsvColumn(column)) {
        // A reader of results.csv by its header would see only one of the two.
        problems.push_back(
            at(shownName, row.line,
               "column \"" + column + "\" is a column of results.csv; rename the label"));
      }
    }
  }
  std::vector<std::size_t> missing;
  for (std::size_t r = 0; r < kRequiredCount; ++r) {
    const auto found = columnOf.find(kRequiredColumns[r]);
    if (found == columnOf.end()) {
      missing.push_back(r);
    } else {
      header.required[r] = found->second;
    }
  }
  const std::vector<std::optional<std::size_t>> suggested =
      suggestions(missing, row.fields, uniqueLabels);
  for (std::size_t m = 0; m < missing.size(); ++m) {
    std::string what =
        std::string("missing required column \"") + kRequiredColumns[missing[m]] + "\"";
    if (suggested[m]) what += "; did you mean \"" + row.fields[*suggested[m]] + "\"?";
    problems.push_back(at(shownName, row.line, what));
  }
  if (const auto found = columnOf.find(kNameColumn); found != columnOf.end()) {
    header.name = found->second;
  }
  return problems.size() == problemsBefore;
}

// --- Where the files are

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const FileIdentity& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
};

std::optional<FileIdentity> identityOf(const std::string& path, bool* isRegular = nullptr) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  if (isRegular != nullptr) *isRegular = S_ISREG(info.st_mode);
  return FileIdentity{info.st_dev, info.st_ino};
}

// Where a path leads: its folder, by device and inode where it can be found
// (so that one folder seen under two names, through a symlink or a bind
// mount, is one place), by its path otherwise, and the path's last component
// as written.
struct Place {
  std::optional<FileIdentity> folder;
  std::string folderPath;  // where the folder is not found
  std::string name;
  bool operator<(const Place& other) const {
    return std::tie(folder, folderPath, name) <
           std::tie(other.folder, other.folderPath, other.name);
  }
};

Place placeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  Place place;
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  place.folder = identityOf(folder);
  if (!place.folder) place.folderPath = std::filesystem::path(folder).lexically_normal().string();
  return place;
}

// The condition that first takes a file as an input, and as which.
struct InputUse {
  std::size_t condition = 0;
  std::size_t line = 0;
  const char* column = "";
};

// The inputs of all conditions: by identity where they exist, by place where
// they do not (the plot file of another condition may then be made there).
struct Inputs {
  std::map<FileIdentity, InputUse> byIdentity;
  std::map<Place, InputUse> byPlace;
};

// Looks at the input files of `condition`: each must be a file; each goes
// into `inputs`. Appends the problems.
void checkInputFiles(const Condition& condition, std::size_t index, const std::string& shownName,
                     Inputs& inputs, std::vector<std::string>& problems) {
  const struct {
    const char* column;
    const std::string& path;
    bool isFile;
  } files[] = {{"profile", condition.profile, true},
               {"netsim", condition.netsim, true},
               {"jbm", condition.jbm, true},
               {"sid", condition.sid, !sidArgumentIsNumber(condition.given.sid)}};
  for (const auto& file : files) {
    if (!file.isFile) continue;
    const InputUse use{index, condition.line, file.column};
    bool isRegular = false;
    if (const auto identity = identityOf(file.path, &isRegular)) {
      inputs.byIdentity.emplace(*identity, use);
    } else {
      inputs.byPlace.emplace(placeOf(file.path), use);
    }
    if (!isRegular) {
      problems.push_back(at(shownName, condition.line,
                            std::string(file.column) + " file not found: " + file.path));
    }
  }
}

// A condition's plot files that are an input of a condition, its own or
// another's: the run would put its plot over that input (or be refused, when
// it is its own). Appends one problem for each.
void checkPlotFilesAreNoInputs(const Condition& condition, std::size_t index, const Place& trace,
                               const std::string& shownName, const Inputs& inputs,
                               std::vector<std::string>& problems) {
  for (const auto& plotFile : kPlotFiles) {
    const std::string path = condition.jbm + plotFile.suffix;
    const InputUse* use = nullptr;
    if (const auto identity = identityOf(path)) {
      const auto found = inputs.byIdentity.find(*identity);
      if (found != inputs.byIdentity.end()) use = &found->second;
    } else {
      Place place = trace;
      place.name += plotFile.suffix;
      const auto found = inputs.byPlace.find(place);
      if (found != inputs.byPlace.end()) use = &found->second;
    }
    if (use == nullptr) continue;
    const std::string whose =
        use->condition == index ? std::string("its own ") + use->column + " file"
                                : std::string("the ") + use->column +
                                      " file of the condition of line " + std::to_string(use->line);
    problems.push_back(at(shownName, condition.line,
                          std::string("its ") + plotFile.kind + " " + path + " is " + whose));
  }
}

// Takes the fields of `row` that it holds into `condition`; a field longer
// than kMaxFieldBytes is taken as empty (the row is refused, and its result
// must not carry the field into every output), and a name that would be one
// gives way to "line N".
void takeFields(const CsvRow& row, const Header& header, const std::string& folder,
                Condition& condition) {
  std::string* const arguments[kRequiredCount] = {&condition.profile, &condition.framesPerPacket,
                                                  &condition.netsim, &condition.sid,
                                                  &condition.jbm};
  std::string* const given[kRequiredCount] = {
      &condition.given.profile, &condition.given.framesPerPacket, &condition.given.netsim,
      &condition.given.sid, &condition.given.jbm};
  const auto has = [&](std::size_t column) {
    return column < row.fields.size() && row.fields[column].size() <= kMaxFieldBytes;
  };
  for (std::size_t r = 0; r < kRequiredCount; ++r) {
    if (!has(header.required[r])) continue;
    const std::string& field = row.fields[header.required[r]];
    *given[r] = field;
    const bool isPath = r != kFramesPerPacket && (r != kSid || !sidArgumentIsNumber(field));
    *arguments[r] = isPath ? resolved(folder, field) : field;
  }
  std::optional<std::size_t> nameColumn;
  if (header.name && *header.name < row.fields.size() && !row.fields[*header.name].empty()) {
    nameColumn = header.name;
  } else if (header.required[kJbm] < row.fields.size()) {
    nameColumn = header.required[kJbm];
  }
  if (nameColumn && has(*nameColumn)) {
    condition.name = row.fields[*nameColumn];
  } else {
    condition.name = "line " + std::to_string(row.line);
  }
  for (const std::size_t k : header.labelColumns) {
    condition.labels.push_back(has(k) ? row.fields[k] : std::string());
  }
}

// What is wrong with the fields of `row` longer than kMaxFieldBytes, one
// problem each: "column "name": 104857600 bytes, ...". The header's columns
// are no longer than that.
std::vector<std::string> overlongFields(const CsvRow& row, const std::vector<std::string>& header) {
  std::vector<std::string> problems;
  for (std::size_t k = 0; k < row.fields.size(); ++k) {
    if (row.fields[k].size() <= kMaxFieldBytes) continue;
    const std::string column =
        k < header.size() ? "column \"" + header[k] + "\"" : "field " + std::to_string(k + 1);
    problems.push_back(column + ": " + std::to_string(row.fields[k].size()) +
                       " bytes; a field holds at most " + std::to_string(kMaxFieldBytes));
  }
  return problems;
}

// The line that parseCsv's `error` names ("line 7: ..."), or 0.
std::size_t lineOfCsvError(const std::string& error) {
  constexpr std::string_view kPrefix = "line ";
  if (error.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  std::size_t line = 0;
  for (std::size_t k = kPrefix.size(); k < error.size() && isDigit(error[k]); ++k) {
    line = line * 10 + static_cast<std::size_t>(error[k] - '0');
  }
  return line;
}

// loadConditions, its problems as they are: those of the file and its header
// in `problems`, each row's in its Condition, and the malformed record's,
// which follows the rows before it, in `fault`.
void readConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems, std::string& fault) {
  const bool fromStdin = path == "-";
  const std::string shownName = fromStdin ? "<stdin>" : path;
  std::string text;
  std::FILE* file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problems.push_back(shownName + ": cannot be opened");
    return;
  }
  const bool readOk = readRestOfFile(file, text);
  if (!fromStdin) std::fclose(file);
  if (!readOk) {
    problems.push_back(shownName + ": cannot be read");
    return;
  }
  conditions.sha256 = sha256Hex(text);
  const std::string folder =
      fromStdin ? std::string() : std::filesystem::path(path).parent_path().string();

  std::vector<CsvRow> rows;
  std::string csvError;
  const bool parsed = parseCsv(text, rows, csvError);
  if (!parsed) {
    // "line 7: what" becomes "FILE:7: what", like every other problem.
    const std::string_view prefix = "line ";
    fault = csvError.compare(0, prefix.size(), prefix) == 0
                ? shownName + ":" + csvError.substr(prefix.size())
                : shownName + ": " + csvError;
  }
  if (rows.empty()) {
    if (parsed) problems.push_back(shownName + ": no header row");
    return;
  }
  Header header;
  if (!readHeader(rows.front(), shownName, header, conditions.labelNames, problems)) return;
  conditions.rowsUsable = parsed;

  Inputs inputs;
  std::map<Place, std::size_t> lineOfPlot;  // where a condition's plot files go -> its line
  // The place of each condition's JBM trace, for those whose files were
  // looked at.
  std::vector<std::optional<Place>> traces;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    Condition& condition = conditions.conditions.emplace_back();
    traces.emplace_back();
    std::vector<std::string>& rowProblems = condition.problems;
    condition.position = r - 1;
    condition.line = row.line;
    takeFields(row, header, folder, condition);
    if (const std::vector<std::string> overlong = overlongFields(row, rows.front().fields);
        !overlong.empty()) {
      for (const std::string& problem : overlong) {
        rowProblems.push_back(at(shownName, row.line, problem));
      }
      continue;
    }
    if (row.fields.size() != header.columns) {
      rowProblems.push_back(at(shownName, row.line,
                               "row has " + std::to_string(row.fields.size()) +
                                   " fields, the header " + std::to_string(header.columns)));
      continue;
    }
    bool pathsUsable = true;
    bool sidUsable = true;
    for (const std::size_t column : kPathColumns) {
      const std::string problem =
          unusablePath(kRequiredColumns[column], row.fields[header.required[column]]);
      if (problem.empty()) continue;
      rowProblems.push_back(at(shownName, row.line, problem));
      pathsUsable = false;
      sidUsable = sidUsable && column != kSid;
    }
    if (std::string problem = refusedFramesPerPacket(condition.given.framesPerPacket);
        !problem.empty()) {
      rowProblems.push_back(at(shownName, row.line, problem));
    }
    if (sidUsable && sidArgumentIsNumber(condition.given.sid)) {
      if (std::string problem = refusedSidSize(condition.given.sid); !problem.empty()) {
        rowProblems.push_back(at(shownName, row.line, problem));
      }
    }
    if (!pathsUsable) continue;
    checkInputFiles(condition, r - 1, shownName, inputs, rowProblems);
    // The checker names its plot files after the JBM trace's path as given:
    // two conditions write the same ones when their traces have the same
    // name in the same folder, whether or not they are the same file (two
    // names of one trace write two plots).
    const Place trace = placeOf(condition.jbm);
    const auto [earlier, isNew] = lineOfPlot.emplace(trace, row.line);
    if (!isNew) {
      rowProblems.push_back(at(shownName, row.line,
                               "writes the same plot files as the condition of line " +
                                   std::to_string(earlier->second) +
                                   " (a jbm trace of the same name in the same folder)"));
    }
    traces.back() = trace;
  }
  // The rows before a malformed record are known, and so are their
  // positions; the record is one more row, refused, and what follows it is
  // not read (an unclosed quote takes the rest of the file).
  if (const std::size_t line = lineOfCsvError(csvError); !parsed && line > 0) {
    Condition& condition = conditions.conditions.emplace_back();
    traces.emplace_back();
    condition.position = rows.size() - 1;
    condition.line = line;
    condition.name = "line " + std::to_string(line);
    condition.problems.push_back(fault);
    fault.clear();
    conditions.rowsUsable = true;
  }
  // Every input is known only now: a plot file may be an input of a later
  // condition.
  for (std::size_t k = 0; k < conditions.conditions.size(); ++k) {
    if (!traces[k]) continue;
    Condition& condition = conditions.conditions[k];
    checkPlotFilesAreNoInputs(condition, k, *traces[k], shownName, inputs, condition.problems);
  }
}

}  // namespace

bool loadConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems) {
  const std::size_t problemsBefore = problems.size();
  conditions = Conditions();
  conditions.rowsUsable = false;
  std::string fault;
  readConditions(path, conditions, problems, fault);
  // Each problem goes to standard error as one line, whatever the names and
  // paths in it hold; a row keeps its own as they are, for the outputs that
  // escape texts their own way.
  for (std::size_t k = problemsBefore; k < problems.size(); ++k) {
    problems[k] = logText(problems[k]);
  }
  for (const Condition& condition : conditions.conditions) {
    for (const std::string& problem : condition.problems) problems.push_back(logText(problem));
  }
  if (!fault.empty()) problems.push_back(logText(fault));
  return problems.size() == problemsBefore;
}

}  // namespace jbmcheck::campaign
