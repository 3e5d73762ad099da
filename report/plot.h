// Report output: the delay CDF plot of the codec's delays against the
// reference delays plus 60 ms, as a gnuplot data file and script.
#pragma once

#include <string>
#include <vector>

namespace jbmcheck {

// Writes `plotBaseName` + ".gnuplot.csv" (1000 quantile rows of the CuT
// delays and of the reference delays plus `margin`) and `plotBaseName` +
// ".gnuplot.txt" (the script, naming the image `plotBaseName` + ".png"). Both
// are written in full under temporary names in their folder and flushed to
// disk before either is renamed over the old file (see replace_files.h); a
// signal that ends the run on the way (SIGINT, SIGTERM, SIGHUP) removes the
// temporaries first. Every file name in the script renders with gnuplot as
// exactly that file.
// Returns false when a list is empty (no message, no file touched); when the
// name holds a line end (which no gnuplot string can carry), or a plot file
// (the image included) is one of `inputPaths` or a folder (each with a
// message; nothing is touched); or when a file cannot be created, written or
// put in place (with a message; both old files are then kept).
// REQUIRES: both lists are in ascending order, values that are not a number
// last.
bool writeDelayCdfPlot(const std::string& plotBaseName, const std::vector<double>& cutDelays,
                       const std::vector<double>& refDelays, const std::string& title,
                       double margin, const std::vector<std::string>& inputPaths);

}  // namespace jbmcheck
