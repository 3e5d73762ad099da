/*
 * Turns comma-separated text into records and records back into text. Parsing is one forward pass:
 * parseCsv holds the position and the line number and passes them to the reader of one field,
 * which on success leaves the position at the comma, line end or end of text that stopped it. That
 * byte alone decides whether the record goes on. Writing runs from csvRecord through csvField,
 * which adds quotes only where needsQuotes asks for them, so a change to what the readers accept
 * has to be matched there.
 */
#include "campaign/conditions/csv.h"

#include <algorithm>
#include <utility>

namespace jbmcheck::campaign {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kQuoteInUnquotedField = "a quote inside an unquoted field";
constexpr std::string_view kTextAfterClosingQuote = "text after a closing quote";
constexpr std::string_view kUnclosedQuotedField = "a quoted field without its closing quote";

std::string lineError(std::size_t line, std::string_view what) {
  std::string error = "line " + std::to_string(line) + ": ";
  error += what;
  return error;
}

// The length of the line end at `pos`: 2 for CRLF, 1 for LF, 0 for anything
// else, the end of the text included.
std::size_t lineEndAt(std::string_view text, std::size_t pos) {
  if (pos < text.size() && text[pos] == '\n') {
    return 1;
  }
  if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') {
    return 2;
  }
  return 0;
}

// The end of the text is tested first, so that text[pos] is not read past it. A CR without an LF
// does not end a field, because lineEndAt gives 0 for it.
bool endsField(std::string_view text, std::size_t pos) {
  return pos == text.size() || text[pos] == ',' || lineEndAt(text, pos) != 0;
}

// Reads the quoted field whose opening quote is at `pos`, leaving `pos` after
// its closing quote and `line` on the line of that quote.
bool readQuotedField(std::string_view text, std::size_t& pos, std::size_t& line, std::string& field,
                     std::string& error) {
  // Kept apart because `line` moves on with each line end inside the field, while an unclosed
  // field is reported at its opening quote.
  const std::size_t openingLine = line;
  ++pos;
  for (;;) {
    const std::size_t quote = text.find('"', pos);
    const std::size_t end = quote == std::string_view::npos ? text.size() : quote;
    const std::string_view part = text.substr(pos, end - pos);
    // Counting LF alone makes a CRLF one line and a lone CR none, in step with lineEndAt.
    line += static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
    if (quote == std::string_view::npos) {
      error = lineError(openingLine, kUnclosedQuotedField);
      return false;
    }
    field += part;
    pos = quote + 1;
    // A quote followed by another stands for one quote and the field goes on: for "a""b" the first
    // round adds a and one quote, the second adds b and stops at the closing quote, giving a"b.
    if (pos == text.size() || text[pos] != '"') {
      break;
    }
    field += '"';
    ++pos;
  }
  if (!endsField(text, pos)) {
    error = lineError(line, kTextAfterClosingQuote);
    return false;
  }
  return true;
}

// `line` is taken by value, as an unquoted field stops before a line end and so cannot change it.
bool readUnquotedField(std::string_view text, std::size_t& pos, std::size_t line,
                       std::string& field, std::string& error) {
  const std::size_t start = pos;
  while (!endsField(text, pos)) {
    if (text[pos] == '"') {
      error = lineError(line, kQuoteInUnquotedField);
      return false;
    }
    ++pos;
  }
  field.assign(text.substr(start, pos - start));
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!field.empty() && (isBlank(field.front()) || isBlank(field.back()))) ||
         field.starts_with(kByteOrderMark);
}

}  // namespace

bool parseCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& error) {
  rows.clear();
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::size_t line = 1;
  while (pos < text.size()) {
    if (const std::size_t emptyLine = lineEndAt(text, pos); emptyLine != 0) {
      pos += emptyLine;
      ++line;
      continue;
    }
    CsvRow row;
    row.line = line;
    for (;;) {
      std::string field;
      // The bounds test matters after a trailing comma at the end of the text: the unquoted reader
      // then returns an empty field at once, so "a," gives two fields.
      const bool read = pos < text.size() && text[pos] == '"'
                            ? readQuotedField(text, pos, line, field, error)
                            : readUnquotedField(text, pos, line, field, error);
      if (!read) {
        return false;
      }
      row.fields.push_back(std::move(field));
      // A successful read stops only where endsField holds, so anything but a comma here is a line
      // end or the end of the text.
      if (pos == text.size() || text[pos] != ',') {
        break;
      }
      ++pos;
    }
    if (const std::size_t lineEnd = lineEndAt(text, pos); lineEnd != 0) {
      pos += lineEnd;
      ++line;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

std::string csvField(std::string_view field) {
  if (!needsQuotes(field)) {
    return std::string(field);
  }
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') {
      quoted += '"';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csvRecord(const std::vector<std::string>& fields) {
  if (fields.size() == 1 && fields.front().empty()) {
    return "\"\"\r\n";
  }
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) {
      record += ',';
    }
    record += csvField(fields[i]);
  }
  record += "\r\n";
  return record;
}

}  // namespace jbmcheck::campaign
