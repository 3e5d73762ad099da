// Report output: the delay CDF plot of the codec's delays against the
// reference delays plus 60 ms, as a gnuplot data file and script.
#pragma once

#include <string>
#include <vector>

namespace jbmcheck {

// Writes `plotBaseName` + ".gnuplot.csv" (1000 quantile rows) and
// `plotBaseName` + ".gnuplot.txt" (the script, naming the image
// `plotBaseName` + ".png"), each under a temporary name in the same folder,
// flushed to disk and renamed over the old file once complete. Returns false
// when a list is empty (no message, no file touched), when the name holds a
// line end (which no gnuplot string can carry; nothing is touched), or when a
// file cannot be created or written (with a message; the data file may then be
// in place, complete).
bool writeDelayCdfPlot(const std::string& plotBaseName, std::vector<double> cutDelays,
                       std::vector<double> refDelays, const std::string& title);

// writeDelayCdfPlot for lists already sorted in ascending order, so that a
// caller that sorted them once for other uses need not sort them again.
bool writeSortedDelayCdfPlot(const std::string& plotBaseName, const std::vector<double>& cutDelays,
                             const std::vector<double>& refDelays, const std::string& title);

}  // namespace jbmcheck
