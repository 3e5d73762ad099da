// results.json: the rows of results.csv with their numbers typed, the
// statistics of each run, a summary, and what made the campaign (versions,
// the checker's path and SHA-256, start time, command line, the shard and the
// conditions file it was cut from, and for a merge of some shards only which
// were missing). Written and read with nlohmann-json.
//
// Texts need not be UTF-8 (names, labels and label names, paths, messages,
// result lines, notes, the command line), and JSON holds nothing else: a text
// that is not UTF-8 is written with U+FFFD in place of each sequence that is
// not, and beside it, under its key with "Bytes" appended ("name" and
// "nameBytes"), as bytesEscaped (escaped_bytes.h) writes it: the text with
// each byte that is not part of a valid UTF-8 character, each control
// character and each backslash as \xhh. A list of texts ("labels", a worst
// value's "conditions") has a list of all of them so escaped as its twin, and
// a row's "labels" object, whose keys are the label names (a name that is not
// UTF-8 escaped so, that two such names stay two keys), has "labelsBytes", its
// values so escaped in the order of the label names. The readers take the
// bytes from the twin where there is one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

std::string renderResultsJson(const CampaignResults& results);

// The same text, handed to `write` in parts as it is made (a condition at a
// time), so that a report of 10,000 conditions need not hold it whole.
// Returns false as soon as `write` does.
bool writeResultsJson(const CampaignResults& results,
                      const std::function<bool(std::string_view)>& write);

// Reads what renderResultsJson wrote, for a merge of shards; the plot rows and
// the diagnostics' timelines are not in it: `hasPlot` and `hasDiagnostics`
// tell, per condition, whether the run had them. Returns false, with `error`
// set, when the text is no such file (a field missing or of another type, a
// shard index not below its count, "partial" without missing shards or the
// other way round, a note of a kind no NoteKind is spelled as); the outputs
// are then unspecified.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error);

}  // namespace jbmcheck::campaign
