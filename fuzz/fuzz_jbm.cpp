// The JBM trace reader and its validation on arbitrary file content, against
// the plain reading and step-by-step validation of the same bytes (see
// fileContent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/model_input.h"
#include "input/traces.h"

namespace {

void checkSameEntries(const std::vector<jbmcheck::JbmTraceEntry>& actual,
                      const std::vector<jbmcheck::JbmTraceEntry>& expected) {
  JBMCHECK_FUZZ_CHECK(actual.size() == expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    JBMCHECK_FUZZ_CHECK(jbmcheck::fuzz::sameJbmEntry(actual[i], expected[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck;
  using namespace jbmcheck::fuzz;
  const EmptyOnExit cleanup;
  const std::string content = fileContent(data, size);
  const std::string path = ScratchFolder::get().write("jbm.txt", content);

  std::vector<JbmTraceEntry> jbm;
  const bool readOk = readJbmTrace(path, jbm);
  std::vector<JbmTraceEntry> expected;
  const bool expectedReadOk = modelReadJbm(content, expected);
  JBMCHECK_FUZZ_CHECK(readOk == expectedReadOk);
  checkSameEntries(jbm, expected);
  if (!readOk) return 0;

  const bool valid = validateJbmTrace(jbm);
  const bool expectedValid = modelValidateJbm(expected);
  JBMCHECK_FUZZ_CHECK(valid == expectedValid);
  // Entries before a failing one keep their rewritten timestamps, so the
  // lists agree whatever the result.
  checkSameEntries(jbm, expected);
  return 0;
}
