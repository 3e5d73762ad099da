// The delay-and-error profile reader on arbitrary file content, against the
// plain line-by-line reading of the same bytes (see fileContent).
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
  const std::string path = ScratchFolder::get().write("profile.txt", content);

  std::vector<std::int32_t> profile = {12345};  // the reader must empty it
  const bool ok = readDelayAndErrorProfile(path, profile);

  std::vector<std::int32_t> expected;
  const bool expectedOk = straightforward::readDelayAndErrorProfile(content, expected);
  JBMCHECK_FUZZ_CHECK(ok == expectedOk);
  JBMCHECK_FUZZ_CHECK(profile == expected);
  return 0;
}
