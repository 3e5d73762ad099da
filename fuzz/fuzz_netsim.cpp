// The network simulator trace reader on arbitrary file content, with the SID
// frame size list {6}, against the plain reading of the same bytes
// (see fileContent).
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
  const std::string path = ScratchFolder::get().write("netsim.txt", content);
  const std::vector<std::uint16_t> sidFrameSizes = {6};

  std::vector<NetSimEntry> netSim;
  const bool ok = readNetSimTrace(path, sidFrameSizes, netSim);

  std::vector<NetSimEntry> expected;
  const bool expectedOk = straightforward::readNetSimTrace(content, sidFrameSizes, expected);
  JBMCHECK_FUZZ_CHECK(ok == expectedOk);
  JBMCHECK_FUZZ_CHECK(netSim == expected);
  return 0;
}
