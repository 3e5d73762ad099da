// What a campaign reads back from one run of the checker: the statistics block
// and the result line it printed with -v, and its plot data file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// Reads the numbers and verdicts of the checker's verbose output, from a run
// that ended with `exitStatus`. The result line is its last line; its fields
// 4 to 6 are read from the right, since the file names of fields 1 and 3 may
// hold ';'. The counts must be whole numbers as the checker prints them (the
// values' counts 0 to INT_MAX, the frame counts 0 or more), each verdict
// "passed" or "FAILED", and the verdicts, the result line's last field and
// `exitStatus` must agree: both passed, 1 and 0; otherwise 0 and 1. Returns
// false, with `error` saying what is wrong, when the output is not that of a
// finished run or breaks one of these; `numbers` and `resultLine` are then
// unspecified.
bool parseCheckerOutput(std::string_view out, int exitStatus, CheckerNumbers& numbers,
                        std::string& resultLine, std::string& error);

// Reads the rows of a plot data file ("percent;cut;ref" per line; empty lines
// and lines that begin with '#' are skipped) and, when `text` is given, the
// file's bytes. Only a regular file is read (regular_file.h). Returns false
// when it cannot be read (with `error`, where given, the reason) or a row is
// malformed; `rows` is then empty.
bool readPlotData(const std::string& path, std::vector<PlotRow>& rows, std::string* text = nullptr,
                  std::string* error = nullptr);

// The rows of plot data `content`, as readPlotData reads a file's. Returns
// false when a row is malformed; `rows` is then empty.
bool parsePlotData(std::string_view content, std::vector<PlotRow>& rows);

// The notes the checker's standard error gives: each of its "warning: " lines
// (a trace whose reading ended early) is one, its text the line after
// "warning: " with the kind's advice (noteText).
std::vector<Note> notesOfWarnings(std::string_view err);

// The first line of `text`, without its line end.
std::string firstLine(std::string_view text);

}  // namespace jbmcheck::campaign
