// The names and texts of the copies a report keeps of each condition: its
// plot data and its diagnostics, each headed by the condition it belongs to
// (the diagnostics copy's text is diagnostics_json.h's diagnosticsCopyText).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// The name of the copy of condition `position`'s plot data in the output
// folder, relative to it ("plots/000007.csv.gz", gzip data of plotCopyText:
// report_files.h): what a merge reads.
std::string plotCopyName(std::size_t position);

// The name of the copy of condition `position`'s diagnostics, their timeline
// included ("diagnostics/000007.json.gz", gzip data as the plot copy's): what a
// merge reads.
std::string diagnosticsCopyName(std::size_t position);

// The first line of condition `position`'s plot copy, which names it, without
// its line end: "# position 7: NAME", the name as bytesEscaped writes it
// (escaped_bytes.h), so that it stays one line. '#' begins a comment for
// gnuplot and for readPlotData.
std::string plotCopyHeading(std::size_t position, const std::string& name);

// The text of the plot copy of condition `position` named `name`: its heading
// line, then the bytes of the checker's plot data file as they are.
std::string plotCopyText(std::size_t position, const std::string& name, std::string_view plotData);

}  // namespace jbmcheck::campaign
