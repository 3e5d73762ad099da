// The conditions file of a campaign: a CSV file with a header row naming the
// checker's five arguments (`profile`, `framesPerPacket`, `netsim`, `sid`,
// `jbm`), optionally `name`, and any number of label columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/results.h"

namespace jbmcheck::campaign {

struct Condition {
  std::size_t position = 0;         // 0-based, in file order
  std::size_t line = 0;             // 1-based line of the file where the row starts
  std::string name;                 // the `name` column, or the `jbm` column as written
  std::vector<std::string> labels;  // one per Conditions::labelNames
  // The checker's arguments; paths relative to the file's folder are joined
  // onto it, so that they hold from the campaign's current folder.
  std::string profile;
  std::string framesPerPacket;
  std::string netsim;
  std::string sid;
  std::string jbm;
  CheckerArguments given;             // the five fields as the file writes them
  std::vector<std::string> problems;  // this row's problems, as in loadConditions' list
};

struct Conditions {
  std::vector<std::string> labelNames;
  std::vector<Condition> conditions;
  std::string sha256;       // of the file's bytes: what a merge checks its shards came from
  bool rowsUsable = false;  // the file and its header could be read
};

// Reads and checks the whole conditions file `path` ("-": standard input,
// paths then relative to the current folder). Every problem is appended to
// `problems` as one line "FILE:LINE: what" (a malformed row, an unknown or
// missing required column, a row of the wrong length, a path that holds NUL,
// CR or LF, a missing input file, two conditions whose plot files would be the
// same), its control characters escaped (controlsEscaped). Returns true when
// there is none; `conditions` is then complete.
bool loadConditions(const std::string& path, Conditions& conditions,
                    std::vector<std::string>& problems);

}  // namespace jbmcheck::campaign
