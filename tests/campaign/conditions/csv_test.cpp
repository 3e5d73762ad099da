/*
 * Checks parseCsv, csvField and csvRecord against each other and against hand-written tables. The
 * tables fix the accepted syntax with the line of each record, the message and line of a rejected
 * text, and the exact bytes written. A last test joins both directions: it builds random texts
 * with csvRecord, notes the line and fields of each record, and expects parseCsv to return the
 * same. Reading results pass through linesAndFields, so a wrong line number fails a case just as a
 * wrong field does.
 */
#include "campaign/conditions/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace jbmcheck::campaign {
namespace {

using Record = std::pair<std::size_t, std::vector<std::string>>;  // line and fields

// Turns rows into pairs, which compare with == and which gtest can print when an expectation
// fails. Order is kept, so records read in the wrong order also fail.
std::vector<Record> linesAndFields(const std::vector<CsvRow>& rows) {
  std::vector<Record> records;
  for (const CsvRow& row : rows) {
    records.emplace_back(row.line, row.fields);
  }
  return records;
}

// The text as gtest prints a string: control and non-ASCII bytes escaped.
std::string shown(const std::string& text) { return ::testing::PrintToString(text); }

TEST(ParseCsv, SplitsFieldsAndRecords) {
  // Joined with + rather than written inside the literals, because a hex escape takes in every hex
  // digit after it: "\xBFb" would be read as one escape, not as the mark's last byte and a b.
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* label;
    std::string text;
    std::vector<Record> records;
  } cases[] = {
      {"LF line ends", "a,b\nc,d\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"CRLF line ends", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"mixed line ends", "a\r\nb\nc\r\n", {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}}},
      {"last record without line end", "a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"trailing empty field", "a,b,\nc", {{1, {"a", "b", ""}}, {2, {"c"}}}},
      {"trailing empty field at the end of the text", "a,b,", {{1, {"a", "b", ""}}}},
      {"separators only", ",,\r\n", {{1, {"", "", ""}}}},
      {"quoted fields", "\"a\",\"b c\"\n", {{1, {"a", "b c"}}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x", {{1, {"say \"hi\"", "x"}}}},
      {"a field of one quote", "\"\"\"\"", {{1, {"\""}}}},
      {"empty quoted fields", "\"\",\"\"\n\"\"", {{1, {"", ""}}, {2, {""}}}},
      {"comma inside quotes", "\"a,b\",c", {{1, {"a,b", "c"}}}},
      {"LF inside quotes", "\"a\nb\",c\nd\n", {{1, {"a\nb", "c"}}, {3, {"d"}}}},
      {"CRLF inside quotes", "\"a\r\nb\"\r\nc", {{1, {"a\r\nb"}}, {3, {"c"}}}},
      {"a record over several quoted line ends",
       "x,\"\n\n\",\"\ny\"\nz",
       {{1, {"x", "\n\n", "\ny"}}, {5, {"z"}}}},
      {"byte order mark skipped", bom + "name,x\n", {{1, {"name", "x"}}}},
      {"byte order mark before a quoted field", bom + "\"a,b\"", {{1, {"a,b"}}}},
      {"byte order mark elsewhere kept", "a\n" + bom + "b", {{1, {"a"}}, {2, {bom + "b"}}}},
      {"empty lines skipped", "\n\na\n\r\n\nb\n\n", {{3, {"a"}}, {6, {"b"}}}},
      {"empty line after a byte order mark", bom + "\r\na", {{2, {"a"}}}},
      {"a line of blanks is a record", "a\n  \n", {{1, {"a"}}, {2, {"  "}}}},
      {"blanks kept", " a , b \t", {{1, {" a ", " b \t"}}}},
      {"CR without LF is a byte of its field", "a\rb,c\r", {{1, {"a\rb", "c\r"}}}},
      {"NUL and non-UTF-8 bytes",
       std::string("a\0b,\xFF\x80", 6),
       {{1, {std::string("a\0b", 3), "\xFF\x80"}}}},
      {"ragged records keep their counts",
       "a,b,c\nd\ne,f\n",
       {{1, {"a", "b", "c"}}, {2, {"d"}}, {3, {"e", "f"}}}},
      {"empty text", "", {}},
      {"byte order mark only", bom, {}},
      {"empty lines only", "\n\r\n\n", {}},
  };
  for (const auto& c : cases) {
    // A row is already present, so a parser that appended to the vector instead of replacing its
    // contents would fail each case, including those that expect no records.
    std::vector<CsvRow> rows = {{99, {"left over"}}};
    std::string error;
    EXPECT_TRUE(parseCsv(c.text, rows, error)) << c.label << ": " << error;
    EXPECT_EQ(linesAndFields(rows), c.records) << c.label;
  }
}

TEST(ParseCsv, NamesTheLineOfTheFirstFault) {
  const struct {
    const char* label;
    std::string text;
    const char* error;
    std::vector<std::size_t> linesBefore;  // of the records read before the fault
  } cases[] = {
      {"quote inside an unquoted field",
       "a,b\"c\n",
       "line 1: a quote inside an unquoted field",
       {}},
      {"quote at the end of an unquoted field",
       "x\nab\"",
       "line 2: a quote inside an unquoted field",
       {1}},
      {"quote after a blank", "a\n\n \"b\"\n", "line 3: a quote inside an unquoted field", {1}},
      {"quote in a record that started lines before",
       "\"x\ny\",a\"b",
       "line 2: a quote inside an unquoted field",
       {}},
      {"text after a closing quote", "\"a\"b\n", "line 1: text after a closing quote", {}},
      {"blank after a closing quote", "x\n\"a\" ,b", "line 2: text after a closing quote", {1}},
      {"CR without LF after a closing quote", "\"a\"\rb", "line 1: text after a closing quote", {}},
      {"CR at the end of the text after a closing quote",
       "\"a\"\r",
       "line 1: text after a closing quote",
       {}},
      {"text after a quoted field that spans lines",
       "a\n\"b\nc\"d",
       "line 3: text after a closing quote",
       {1}},
      {"quoted field never closed",
       "a\nb,\"c\nd\ne",
       "line 2: a quoted field without its closing quote",
       {1}},
      {"opening quote at the end of the text",
       "a\r\n\"",
       "line 2: a quoted field without its closing quote",
       {1}},
      {"doubled quote at the end of the text",
       "\"a\"\"",
       "line 1: a quoted field without its closing quote",
       {}},
      {"first of two faults", "a\"\nb\"", "line 1: a quote inside an unquoted field", {}},
  };
  for (const auto& c : cases) {
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_FALSE(parseCsv(c.text, rows, error)) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
    std::vector<std::size_t> lines;
    // Records completed before the fault stay in rows although the call returns false; the record
    // holding the fault is not among them.
    for (const CsvRow& row : rows) {
      lines.push_back(row.line);
    }
    EXPECT_EQ(lines, c.linesBefore) << c.label;
  }
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  // Blanks and tabs force quotes only at either end of a field, and a byte order mark only at its
  // start, where parseCsv would skip it if the field opened the text. An empty field gets no
  // quotes here; csvRecord handles the one case that needs them.
  const struct {
    const char* label;
    std::string field;
    std::string written;
  } cases[] = {
      {"plain", "run1.txt", "run1.txt"},
      {"empty", "", ""},
      {"inner blank", "a b", "a b"},
      {"comma", "a,b", "\"a,b\""},
      {"quotes doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"one quote", "\"", "\"\"\"\""},
      {"CR", "a\rb", "\"a\rb\""},
      {"LF", "a\nb", "\"a\nb\""},
      {"leading blank", " a", "\" a\""},
      {"trailing blank", "a ", "\"a \""},
      {"leading tab", "\ta", "\"\ta\""},
      {"trailing tab", "a\t", "\"a\t\""},
      {"one blank", " ", "\" \""},
      {"leading byte order mark", "\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},
      {"byte order mark not leading", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"part of a byte order mark", "\xEF\xBBx", "\xEF\xBBx"},
      {"non-UTF-8 bytes", "\xFF\x80", "\xFF\x80"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csvField(c.field), c.written) << c.label;
  }
}

TEST(CsvRecord, SeparatesFieldsAndEndsWithCrlf) {
  // A record of one empty field is written as "" because a bare line end would be an empty line,
  // which parseCsv skips. Two empty fields need no quotes, since their comma already makes the
  // line non-empty.
  const struct {
    const char* label;
    std::vector<std::string> fields;
    std::string record;
  } cases[] = {
      {"one field", {"a"}, "a\r\n"},
      {"quoted and unquoted", {"a", "b c", "d,e"}, "a,b c,\"d,e\"\r\n"},
      {"one empty field", {""}, "\"\"\r\n"},
      {"two empty fields", {"", ""}, ",\r\n"},
      {"three empty fields", {"", "", ""}, ",,\r\n"},
      {"blank at an end", {" x", "y"}, "\" x\",y\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csvRecord(c.fields), c.record) << c.label;
  }
}

// Random records of random bytes, with line ends of both kinds, empty lines
// between records, a byte order mark and no line end after the last record,
// each in some of the texts.
TEST(CsvRecord, IsReadBackWhateverTheBytes) {
  // Pieces that a writer must quote or that a reader could take for structure.
  const std::string special[] = {std::string(1, '\0'), "\r", "\n", "\r\n", "\"", ",", " ", "\t",
                                 "\xEF\xBB\xBF"};
  // The fixed seed repeats the same texts on each run with the same standard library, so the text
  // number in a failure message can be found again.
  std::mt19937 random(20261222);
  // Gives a number from 0 to n - 1. n must be at least 1, as n - 1 would wrap around for 0.
  const auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int text = 0; text < 3000; ++text) {
    std::string csv = below(4) == 0 ? "\xEF\xBB\xBF" : "";
    std::vector<Record> written;
    const std::size_t records = 1 + below(5);
    for (std::size_t r = 0; r < records; ++r) {
      while (below(5) == 0) {
        csv += below(2) == 0 ? "\n" : "\r\n";
      }
      // At least one field, as a record without fields has no form that could be read back.
      std::vector<std::string> fields(1 + below(5));
      for (std::string& field : fields) {
        for (std::size_t length = below(9); length > 0; --length) {
          // Half of the pieces come from the special list; evenly drawn bytes alone would seldom
          // produce quotes, line ends or a whole byte order mark.
          if (below(2) == 0) {
            field += special[below(std::size(special))];
          } else {
            field += static_cast<char>(below(256));
          }
        }
      }
      const std::size_t line =
          1 + static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
      std::string record = csvRecord(fields);
      const bool last = r + 1 == records;
      // 0 keeps the writer's CRLF, 1 makes it LF, 2 (last record only) drops it.
      const std::size_t ending = below(last ? 3 : 2);
      if (ending != 0) {
        // Cuts off the CRLF that csvRecord puts after each record.
        record.resize(record.size() - 2);
        record += ending == 1 ? "\n" : "";
      }
      csv += record;
      // The fields are moved only now, after csvRecord has read them.
      written.emplace_back(line, std::move(fields));
    }
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_TRUE(parseCsv(csv, rows, error))
        << "text " << text << ' ' << shown(csv) << ": " << error;
    EXPECT_EQ(linesAndFields(rows), written) << "text " << text << ' ' << shown(csv);
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
