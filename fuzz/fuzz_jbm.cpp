// The JBM trace reader and its validation on arbitrary file content, against
// the plain reading and step-by-step validation of the same bytes (see
// fileContent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/traces.h"
#include "testing/straightforward_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck;
  using namespace jbmcheck::fuzz;
  const EmptyOnExit cleanup;
  const std::string content = fileContent(data, size);
  const std::string path = ScratchFolder::get().write("jbm.txt", content);

  std::vector<JbmTraceEntry> jbm;
  const bool readOk = readJbmTrace(path, jbm);
  std::vector<JbmTraceEntry> expected;
  const bool expectedReadOk = straightforward::readJbmTrace(content, expected);
  JBMCHECK_FUZZ_CHECK(readOk == expectedReadOk);
  // The play times bit for bit: the conversion of the fast path must give
  // what strtod gives, the sign of a zero and the bits of a NaN included.
  JBMCHECK_FUZZ_CHECK(straightforward::sameBits(jbm, expected));
  if (!readOk) return 0;

  const bool valid = validateJbmTrace(jbm);
  const bool expectedValid = straightforward::validateJbmTrace(expected);
  JBMCHECK_FUZZ_CHECK(valid == expectedValid);
  // Entries before a failing one keep their rewritten timestamps, so the
  // lists agree whatever the result.
  JBMCHECK_FUZZ_CHECK(straightforward::sameBits(jbm, expected));
  return 0;
}
