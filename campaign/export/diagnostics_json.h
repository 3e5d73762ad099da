// The diagnostics of a condition as JSON: what `jbmcheck-campaign --diagnose`
// prints, the copy a report keeps of each condition's, and their part of a
// row of results.json (docs/formats.md). Texts are written and read as
// json_texts.h has them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/json_texts.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The diagnostics of one condition, its timeline included, and the notes they
// raised, as one line of JSON: what `jbmcheck-campaign --diagnose` prints, and
// with diagnosticsCopyText what a report keeps per condition.
std::string renderDiagnosticsJson(const Diagnostics& diagnostics, const std::vector<Note>& notes);

// Reads what renderDiagnosticsJson wrote. Returns false, with `error`, when
// the text is not that; the outputs are then unspecified.
bool parseDiagnosticsJson(std::string_view text, Diagnostics& diagnostics, std::vector<Note>& notes,
                          std::string& error);

// The text of condition `position`'s diagnostics copy (diagnosticsCopyName in
// report_files.h): `diagnosticsText` with the condition's "position" and
// "name" put first, so that the copy says which condition it is of.
// REQUIRES: `diagnosticsText` is an object of one field or more, as
// renderDiagnosticsJson writes it.
std::string diagnosticsCopyText(std::size_t position, const std::string& name,
                                std::string_view diagnosticsText);

// Reads what diagnosticsCopyText made: the position and name of the condition
// the copy names, and its diagnostics. Returns false, with `error`, when the
// text is not that; the outputs are then unspecified.
bool parseDiagnosticsCopy(std::string_view text, std::size_t& position, std::string& name,
                          Diagnostics& diagnostics, std::string& error);

// The parts of a row of results.json that are the diagnostics': their
// object (without the timeline, which only the copy keeps, where
// `withTimeline` is false) and the notes.
Json diagnosticsJson(const Diagnostics& diagnostics, bool withTimeline);
Json notesJson(const std::vector<Note>& notes);

// Read what diagnosticsJson and notesJson (under "notes" of `object`) wrote.
// Return false when `object` is not that; a note's kind that is no
// NoteKind's word is then in `unknownKind`, for unknownKindText.
bool getDiagnostics(const Json& object, Diagnostics& diagnostics);
bool getNotes(const Json& object, std::vector<Note>& notes,
              std::optional<std::string>& unknownKind);

// " has a note of the unknown kind 'KIND'", for the message that names what
// has it.
std::string unknownKindText(const std::string& kind);

}  // namespace jbmcheck::campaign
