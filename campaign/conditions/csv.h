// Comma-separated text as RFC 4180 has it: the conditions file is read with
// parseCsv and results.csv is written with csvRecord. Quoting is what lets a
// field hold any bytes, file names with commas or line ends included, and what
// csvRecord writes parseCsv reads back unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck::campaign {

// One record of the text, with as many fields as the text gave it: checking
// the count against the header row is the caller's business.
struct CsvRow {
  std::size_t line = 0;             // the 1-based line on which the record starts
  std::vector<std::string> fields;  // at least one; quotes removed, "" made "
};

// Splits `text` into records. Fields are separated by ',' and records ended by
// CRLF or LF, the last one possibly by the end of the text; a CR that is not
// followed by LF is a byte of its field. A field enclosed in double quotes may
// hold ',', CR, LF and '"' written as "", and its record then spans several
// lines; a field without quotes is taken as it stands, blanks included. A
// UTF-8 byte order mark at the start of the text is skipped, and so is an
// empty line: one without any character, not even a blank.
//
// Returns true with `rows` holding the records of the text, in order. Returns
// false at the first malformed record, with `rows` holding the records before
// it and `error` a message such as "line 7: text after a closing quote" naming
// the line of the fault: a quote inside a field that does not begin with one,
// a character other than ',' or a line end after a closing quote, or a quoted
// field that the text ends in (named by the line of its opening quote).
bool parseCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& error);

// `field` as it is written in a record: enclosed in double quotes, its quotes
// doubled, when it holds ',', '"', CR or LF, when it begins or ends with a blank
// (space or tab, which other readers may trim) or when it begins with a UTF-8
// byte order mark (which parseCsv would skip at the start of the text);
// unchanged otherwise. Any bytes are written as they are.
std::string csvField(std::string_view field);

// One record: the fields written by csvField, separated by ',' and ended by
// CRLF. A record of one empty field is written "" so that it is not read as an
// empty line. parseCsv gives back the fields of a text made of such records,
// whatever bytes they hold.
// REQUIRES: `fields` is not empty (a record without fields cannot be written).
std::string csvRecord(const std::vector<std::string>& fields);

}  // namespace jbmcheck::campaign
