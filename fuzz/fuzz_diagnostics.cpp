// The diagnostics of a condition as a merge reads them back from a shard's
// folder, on any bytes: the reader must end, what it accepts must render and
// read back as the same, and the page must be drawn from it whatever its
// numbers are (NaN, infinities, a timeline that ends before it starts).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_json.h"
#include "campaign/pages/html_report.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck::campaign;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Diagnostics diagnostics;
  std::vector<Note> notes;
  std::string error;
  if (!parseDiagnosticsJson(text, diagnostics, notes, error)) {
    JBMCHECK_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::string written = renderDiagnosticsJson(diagnostics, notes);
  Diagnostics again;
  std::vector<Note> notesAgain;
  JBMCHECK_FUZZ_CHECK(parseDiagnosticsJson(written, again, notesAgain, error));
  JBMCHECK_FUZZ_CHECK(renderDiagnosticsJson(again, notesAgain) == written);

  CampaignResults results;
  ConditionResult condition;
  condition.name = "fuzzed";
  condition.outcome = Outcome::failed;
  condition.status = "1";
  condition.notes = notes;
  condition.diagnostics = diagnostics;
  condition.plot = {{0.0, 10.0, 70.0}, {50.0, 20.0, 80.0}, {99.9, 30.0, 90.0}};
  results.conditions.push_back(condition);
  // The condition's page draws its diagnostics; the index shows its row.
  JBMCHECK_FUZZ_CHECK(!renderConditionPage(results, results.conditions[0], {}).empty());
  JBMCHECK_FUZZ_CHECK(!renderIndexPage(results).empty());
  return 0;
}
