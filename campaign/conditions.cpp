#include "campaign/conditions.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>

#include "campaign/csv.h"
#include "campaign/sha256.h"
#include "input/control_escapes.h"
#include "input/traces.h"
#include "input/whole_file.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kRequiredColumns[] = {"profile", "framesPerPacket", "netsim", "sid", "jbm"};
constexpr const char* kNameColumn = "name";
// The columns whose fields the checker takes as paths (the SID column's may
// be a size in bits, which holds no such byte either).
constexpr const char* kPathColumns[] = {"profile", "netsim", "sid", "jbm"};

// Joins a relative path onto the conditions file's folder.
std::string resolved(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || path[0] == '/') return path;
  return folder + "/" + path;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

// loadConditions, its problems as they are.
bool readConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems) {
  const std::size_t problemsBefore = problems.size();
  const bool fromStdin = path == "-";
  const std::string shownName = fromStdin ? "<stdin>" : path;
  std::string text;
  std::FILE* file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problems.push_back(shownName + ": cannot be opened");
    return false;
  }
  const bool readOk = readRestOfFile(file, text);
  if (!fromStdin) std::fclose(file);
  if (!readOk) {
    problems.push_back(shownName + ": cannot be read");
    return false;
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
    problems.push_back(csvError.compare(0, prefix.size(), prefix) == 0
                           ? shownName + ":" + csvError.substr(prefix.size())
                           : shownName + ": " + csvError);
  }
  if (rows.empty()) {
    if (parsed) problems.push_back(shownName + ": no header row");
    return false;
  }

  // The header: each column once, the required ones present.
  const std::size_t problemsBeforeHeader = problems.size();
  const CsvRow& header = rows.front();
  std::map<std::string, std::size_t> columnOf;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string& column = header.fields[k];
    if (column.empty()) {
      problems.push_back(
          at(shownName, header.line, "column " + std::to_string(k + 1) + " has no name"));
    } else if (!columnOf.emplace(column, k).second) {
      problems.push_back(at(shownName, header.line, "column \"" + column + "\" appears twice"));
    }
  }
  std::size_t required[std::size(kRequiredColumns)] = {};
  for (std::size_t r = 0; r < std::size(kRequiredColumns); ++r) {
    const auto found = columnOf.find(kRequiredColumns[r]);
    if (found == columnOf.end()) {
      problems.push_back(
          at(shownName, header.line,
             std::string("missing required column \"") + kRequiredColumns[r] + "\""));
    } else {
      required[r] = found->second;
    }
  }
  const auto nameColumn = columnOf.find(kNameColumn);
  std::vector<std::size_t> labelColumns;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string& column = header.fields[k];
    bool known = column == kNameColumn;
    for (const char* name : kRequiredColumns) known = known || column == name;
    if (!known && !column.empty()) {
      labelColumns.push_back(k);
      conditions.labelNames.push_back(column);
    }
  }
  // Without its columns no row can be read.
  if (problems.size() > problemsBeforeHeader) return false;

  std::map<std::string, std::size_t> lineOfPlot;  // canonical JBM trace path -> line
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.fields.size() != header.fields.size()) {
      problems.push_back(at(shownName, row.line,
                            "row has " + std::to_string(row.fields.size()) +
                                " fields, the header " + std::to_string(header.fields.size())));
      continue;
    }
    bool pathsUsable = true;
    for (const char* column : kPathColumns) {
      const std::string problem = unusablePath(column, row.fields[columnOf.find(column)->second]);
      if (problem.empty()) continue;
      problems.push_back(at(shownName, row.line, problem));
      pathsUsable = false;
    }
    if (!pathsUsable) continue;
    Condition condition;
    condition.position = conditions.conditions.size();
    condition.line = row.line;
    condition.profile = resolved(folder, row.fields[required[0]]);
    condition.framesPerPacket = row.fields[required[1]];
    condition.netsim = resolved(folder, row.fields[required[2]]);
    condition.sid = row.fields[required[3]];
    condition.jbm = resolved(folder, row.fields[required[4]]);
    condition.given = {row.fields[required[0]], row.fields[required[1]], row.fields[required[2]],
                       row.fields[required[3]], row.fields[required[4]]};
    condition.name = nameColumn != columnOf.end() && !row.fields[nameColumn->second].empty()
                         ? row.fields[nameColumn->second]
                         : row.fields[required[4]];
    for (const std::size_t k : labelColumns) condition.labels.push_back(row.fields[k]);

    const struct {
      const char* column;
      const std::string& path;
    } inputs[] = {
        {"profile", condition.profile}, {"netsim", condition.netsim}, {"jbm", condition.jbm}};
    for (const auto& input : inputs) {
      if (!isRegularFile(input.path)) {
        problems.push_back(
            at(shownName, row.line, std::string(input.column) + " file not found: " + input.path));
      }
    }
    if (!sidArgumentIsNumber(condition.sid)) {
      condition.sid = resolved(folder, condition.sid);
      if (!isRegularFile(condition.sid)) {
        problems.push_back(at(shownName, row.line, "sid file not found: " + condition.sid));
      }
    }
    std::error_code ignored;
    const std::string plot = std::filesystem::weakly_canonical(condition.jbm, ignored).string();
    const auto [earlier, isNew] = lineOfPlot.emplace(plot.empty() ? condition.jbm : plot, row.line);
    if (!isNew) {
      problems.push_back(at(shownName, row.line,
                            "writes the same plot files as the condition of line " +
                                std::to_string(earlier->second) + " (the same jbm trace)"));
    }
    conditions.conditions.push_back(condition);
  }
  return problems.size() == problemsBefore;
}

}  // namespace

bool loadConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems) {
  const std::size_t problemsBefore = problems.size();
  const bool loaded = readConditions(path, conditions, problems);
  // Each problem goes to standard error as one line, whatever the names and
  // paths in it hold.
  for (std::size_t k = problemsBefore; k < problems.size(); ++k) {
    problems[k] = controlsEscaped(problems[k]);
  }
  return loaded;
}

}  // namespace jbmcheck::campaign
