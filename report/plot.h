// Report output: the delay CDF plot of the codec's delays against the
// reference delays plus 60 ms, as a gnuplot data file and script.
#pragma once

#include <string>
#include <vector>

namespace jbmcheck {

// Writes `plotBaseName` + ".gnuplot.csv" (1000 quantile rows) and
// `plotBaseName` + ".gnuplot.txt" (the script, naming the image
// `plotBaseName` + ".png"). Each file is written under a temporary name and
// renamed into place once complete. Returns false when a list is empty (no
// message, no file touched) or when a file cannot be created or written (with
// a message; the data file may then be in place, complete).
bool writeDelayCdfPlot(const std::string& plotBaseName, std::vector<double> cutDelays,
                       std::vector<double> refDelays, const std::string& title);

}  // namespace jbmcheck
