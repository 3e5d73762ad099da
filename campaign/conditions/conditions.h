// The conditions file of a campaign: a CSV file with a header row naming the
// checker's five arguments (`profile`, `framesPerPacket`, `netsim`, `sid`,
// `jbm`), optionally `name`, and any number of label columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The most bytes a field of the file may hold, a column's name in the header
// included: a name or a label goes into every output of the campaign and
// into its lines, and a path is no longer than PATH_MAX (which the name of a
// row without one, its JBM trace's path, must still fit).
constexpr std::size_t kMaxFieldBytes = 4096;

// One data row of the file. Every data row becomes one, also a row that is
// refused, so that a condition's position is the same in every run and shard
// of the file whatever else in it is refused.
struct Condition {
  std::size_t position = 0;  // 0-based index among the data rows, in file order
  std::size_t line = 0;      // 1-based line of the file where the row starts
  // The `name` column; where it is empty or absent, the `jbm` column as
  // written; in a row too short to hold either, "line N".
  std::string name;
  std::vector<std::string> labels;  // one per Conditions::labelNames, empty where the row ends
  // The checker's arguments; paths relative to the file's folder are joined
  // onto it, so that they hold from the campaign's current folder. Empty
  // where the row is too short to hold the column.
  std::string profile;
  std::string framesPerPacket;
  std::string netsim;
  std::string sid;
  std::string jbm;
  CheckerArguments given;  // the five fields as the file writes them
  // This row's problems, each a whole line "FILE:LINE: what" as
  // loadConditions lists it but with the file's bytes as they are (not
  // escaped); empty when the condition can run.
  std::vector<std::string> problems;
};

struct Conditions {
  std::vector<std::string> labelNames;
  std::vector<Condition> conditions;
  std::string sha256;  // of the file's bytes: what a merge checks its shards came from
  // Whether the rows can be used at all, each by its own problems: false when
  // the file cannot be opened or read, or its header has a problem or is
  // itself no CSV (every row is read by it). Then no condition can run,
  // however few problems its own row has. A malformed record after the
  // header leaves the rows before it usable: it is one more row, refused,
  // and the file after it is not read. Set by loadConditions.
  bool rowsUsable = true;
};

// Reads and checks the whole conditions file `path` ("-": standard input,
// paths then relative to the current folder). `conditions` is replaced.
//
// Every problem is appended to `problems` as one line "FILE:LINE: what", as
// logText (visible_text.h) writes it, in the order of the file's lines. Of
// the file: it cannot be opened or read, no header row, a malformed record
// (in the header: the rows are not read; after it: the record is a row of
// its own, named "line N" by the line of the fault, whose problem it is, and
// nothing after it is read, so that the rows before it keep their positions).
// Of the header (line 1; the rows are then not read): a column name longer
// than kMaxFieldBytes, a column without a name or given twice, a label that
// takes the name of a column of results.csv (kResultsCsvColumns), a missing
// required column (with the header's closest column where one is close:
// "...; did you mean "fpp"?"), or, in their place, a header of one column
// that holds ';' or a tab but no comma (a file separated by another
// character). Of a row, also in its Condition's `problems`: a field longer
// than kMaxFieldBytes (taken as empty, the name then "line N"; nothing else
// of the row is checked), the wrong number of fields (nothing else of the row
// is checked), a path that holds NUL, CR or LF (its files are then not looked
// at), a framesPerPacket the checker reads as neither 1 nor 2, a SID size in
// bits the checker refuses, a missing input file, plot files that another
// condition writes too, and a plot file that is an input of a condition.
//
// Returns true when there is no problem; false otherwise, `conditions` then
// holding every row read, each with its own problems, and `rowsUsable`
// saying whether those without problems can run.
bool loadConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems);

}  // namespace jbmcheck::campaign
