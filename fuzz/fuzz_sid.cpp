// The SID frame size argument. The input up to its first NUL is the argument;
// the rest is the content of a SID file. An argument that strtoul reads to its
// end is a number and is passed as it is; any other would be a file name, and
// is replaced by the path of the file holding the rest, so that the file
// reading runs too. Both are checked against the C library's reading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/traces.h"
#include "testing/straightforward_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck;
  using namespace jbmcheck::fuzz;
  const EmptyOnExit cleanup;
  const char* const text = reinterpret_cast<const char*>(data);
  const auto* nul = static_cast<const char*>(std::memchr(text, '\0', size));
  const std::size_t argumentLength = nul == nullptr ? size : static_cast<std::size_t>(nul - text);
  const std::string argument(text, argumentLength);
  const std::string fileContent =
      nul == nullptr ? std::string() : std::string(nul + 1, size - argumentLength - 1);

  std::size_t consumed = 0;
  const auto bits =
      static_cast<std::uint16_t>(straightforward::cStrtoul32(argument.c_str(), &consumed));
  const bool isNumber = consumed == argument.size();

  // The list is appended to, never emptied: a size already in it must stay.
  std::vector<std::uint16_t> sizes = {99};
  std::vector<std::uint16_t> expected = {99};
  bool ok = false;
  bool expectedOk = false;
  if (isNumber) {
    ok = parseSidFrameSizes(argument, sizes);
    expectedOk = straightforward::isValidSidBits(bits);
    if (expectedOk) expected.push_back(static_cast<std::uint16_t>(bits / 8));
  } else {
    const std::string path = ScratchFolder::get().write("sid.txt", fileContent);
    ok = parseSidFrameSizes(path, sizes);
    expectedOk = straightforward::readSidFile(fileContent, expected);
  }
  JBMCHECK_FUZZ_CHECK(ok == expectedOk);
  JBMCHECK_FUZZ_CHECK(sizes == expected);
  return 0;
}
