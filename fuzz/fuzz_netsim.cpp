// The network simulator trace reader on arbitrary file content, with the SID
// frame size list {6}, against the plain reading of the same bytes
// (see fileContent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/model_input.h"
#include "input/traces.h"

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
  const bool expectedOk = modelReadNetSim(content, sidFrameSizes, expected);
  JBMCHECK_FUZZ_CHECK(ok == expectedOk);
  JBMCHECK_FUZZ_CHECK(netSim.size() == expected.size());
  for (std::size_t i = 0; i < netSim.size(); ++i) {
    JBMCHECK_FUZZ_CHECK(sameNetSimEntry(netSim[i], expected[i]));
  }
  return 0;
}
