// The number conversions of the input layer against the C library and the
// stream extraction on the same bytes. The conversions are given the bytes as
// a field, the C functions a NUL-terminated copy (so they stop at the first
// NUL, where the conversions must stop too). The 32-bit conversions are
// compared with strtoul and strtol as they behave where `long` has 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "input/numbers.h"
#include "testing/straightforward_readers.h"

namespace {

// One extraction after the other until the first that fails; both sides must
// take the same tokens and stop at the same place.
void checkUnsigned16Extraction(const std::string& bytes) {
  std::istringstream stream(bytes);
  std::size_t pos = 0;
  for (;;) {
    std::uint16_t expected = 0;
    const bool expectedOk = static_cast<bool>(stream >> expected);
    std::uint16_t actual = 0;
    const bool ok = jbmcheck::extractUnsigned16(bytes, pos, actual);
    JBMCHECK_FUZZ_CHECK(ok == expectedOk);
    if (!ok) return;
    JBMCHECK_FUZZ_CHECK(actual == expected);
    if (stream.eof()) {
      JBMCHECK_FUZZ_CHECK(pos == bytes.size());
    } else {
      JBMCHECK_FUZZ_CHECK(static_cast<std::streamoff>(pos) == stream.tellg());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck;
  using namespace jbmcheck::straightforward;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view field = bytes;
  const char* const cText = bytes.c_str();

  std::size_t consumed = 0;
  std::size_t expectedConsumed = 0;
  const std::uint32_t u32 = parseUnsigned32(field, &consumed);
  JBMCHECK_FUZZ_CHECK(u32 == cStrtoul32(cText, &expectedConsumed));
  // Without digits strtoul leaves its end pointer at the start, white space
  // and sign not counted.
  JBMCHECK_FUZZ_CHECK(consumed == expectedConsumed);

  JBMCHECK_FUZZ_CHECK(parseSigned32(field) == cStrtol32(cText));
  JBMCHECK_FUZZ_CHECK(parseSigned64(field) == cStrtoll(cText));
  JBMCHECK_FUZZ_CHECK(sameDouble(parseDouble(field), std::strtod(cText, nullptr)));

  checkUnsigned16Extraction(bytes);
  return 0;
}
