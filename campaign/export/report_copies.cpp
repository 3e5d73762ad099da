/*
 * Builds the relative file names of a condition's two compressed copies, and the text of its plot
 * copy: one heading line that names the condition, then the plot data byte for byte.
 */
#include "campaign/export/report_copies.h"

#include <cstdio>

#include "campaign/records/escaped_bytes.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

std::string plotCopyName(std::size_t position) {
  char name[64];
  // Padding to six digits keeps the names in position order up to 999999; a larger position only
  // makes the name longer, and 64 characters hold it.
  std::snprintf(name, sizeof name, "plots/%06zu.csv.gz", position);
  return name;
}

std::string diagnosticsCopyName(std::size_t position) {
  char name[64];
  std::snprintf(name, sizeof name, "diagnostics/%06zu.json.gz", position);
  return name;
}

std::string plotCopyHeading(std::size_t position, const std::string& name) {
  return printed("# position %zu: ", position) + bytesEscaped(name);
}

std::string plotCopyText(std::size_t position, const std::string& name, std::string_view plotData) {
  std::string text = plotCopyHeading(position, name);
  text += '\n';
  text.append(plotData);
  return text;
}

}  // namespace jbmcheck::campaign
