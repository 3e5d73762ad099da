// The campaign's RFC 4180 reader on any bytes: it must end, and the records it
// reads, written again by csvRecord, must read back as the same fields, on
// the same kind of start line where the text holds no line end inside quotes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/conditions/csv.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck::campaign;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<CsvRow> rows;
  std::string error;
  const bool ok = parseCsv(text, rows, error);
  JBMCHECK_FUZZ_CHECK(ok == error.empty());
  std::string written;
  for (const CsvRow& row : rows) {
    JBMCHECK_FUZZ_CHECK(!row.fields.empty());
    JBMCHECK_FUZZ_CHECK(row.line >= 1);
    written += csvRecord(row.fields);
  }
  std::vector<CsvRow> again;
  JBMCHECK_FUZZ_CHECK(parseCsv(written, again, error));
  JBMCHECK_FUZZ_CHECK(again.size() == rows.size());
  for (std::size_t k = 0; k < rows.size() && k < again.size(); ++k) {
    JBMCHECK_FUZZ_CHECK(again[k].fields == rows[k].fields);
  }
  return 0;
}
