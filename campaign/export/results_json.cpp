/*
 * Writes a campaign's results as one JSON document and reads such a document back. Writing passes
 * the text in pieces to a callback: the campaign, labels and summary first, then row after row,
 * then the closing brackets. Reading parses the whole text, fills the results in a fixed order and
 * stops at the first fault with an error text. The label names have to be read before the rows
 * that use them, and the rows before the summary, which is made anew from them and compared with
 * the stored one.
 */
#include "campaign/export/results_json.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "campaign/export/diagnostics_json.h"
#include "campaign/records/escaped_bytes.h"
#include "campaign/records/json_texts.h"
#include "campaign/records/row_evidence.h"

namespace jbmcheck::campaign {

namespace {

// Null marks a campaign without such a value, which a reader can then tell from a worst value of
// 0.
Json worst(const std::optional<double>& value, const std::vector<std::string>& conditions) {
  if (!value) return Json(nullptr);
  Json object = {{"value", jsonNumber(*value)}};
  putTexts(object, "conditions", conditions);
  return object;
}

// Makes the row that parseCondition reads back, so a key renamed or dropped here has to change
// there as well.
Json conditionJson(const CampaignResults& results, const ConditionResult& condition) {
  Json row = {{"position", condition.position}};
  putText(row, "name", condition.name);
  putLabels(row, results.labelNames, condition.labels);
  putText(row, "outcome", outcomeWord(condition.outcome));
  putText(row, "status", condition.status);
  const CheckerArguments& a = condition.arguments;
  Json arguments = Json::object();
  putText(arguments, "profile", a.profile);
  putText(arguments, "framesPerPacket", a.framesPerPacket);
  putText(arguments, "netsim", a.netsim);
  putText(arguments, "sid", a.sid);
  putText(arguments, "jbm", a.jbm);
  row["arguments"] = arguments;
  Json inputs = Json::array();
  for (const InputFile& input : condition.inputs) {
    Json item = Json::object();
    putText(item, "argument", input.argument);
    putText(item, "path", input.path);
    item["size"] = input.size;
    putText(item, "sha256", input.sha256);
    inputs.push_back(item);
  }
  row["inputs"] = inputs;
  // The verdicts, numbers and statistics are left out together when the checker gave none;
  // parseCondition takes the presence of "reserve" as the sign of the whole group.
  if (condition.numbers) {
    const CheckerNumbers& n = *condition.numbers;
    row["reserve"] = jsonNumber(n.reserve);
    row["jicoRate"] = jsonNumber(n.jicoRate);
    row["inserted"] = jsonNumber(n.inserted);
    row["removed"] = jsonNumber(n.removed);
    row["late"] = jsonNumber(n.late);
    putText(row, "delayVerdict", n.delayVerdict);
    putText(row, "jicoVerdict", n.jicoVerdict);
    row["statistics"] = {{"cutValues", n.cutValues},
                         {"refValues", n.refValues},
                         {"minDelay", jsonNumber(n.minDelay)},
                         {"maxDelay", jsonNumber(n.maxDelay)}};
  }
  row["notes"] = notesJson(condition.notes);
  // The timeline is kept in the condition's own file (diagnosticsCopyName).
  row["diagnostics"] =
      condition.diagnostics ? diagnosticsJson(*condition.diagnostics, false) : Json(nullptr);
  putText(row, "diagnosticsError", condition.diagnosticsError);
  putText(row, "message", condition.message);
  putText(row, "resultLine", condition.resultLine);
  // A condition read from a report has the flag without the plot data, as parseCondition fills
  // only the flag; one that holds its plot data counts even without the flag.
  row["hasPlot"] = condition.hasPlot || !condition.plot.empty();
  row["copies"] = {{"page", condition.pageSha256},
                   {"plot", condition.plotSha256},
                   {"diagnostics", condition.diagnosticsSha256}};
  row["seconds"] = condition.seconds;
  return row;
}

// Counts the rows afresh on each call. The writer and summaryAgrees both use it, so a field added
// here is both written and checked.
Json summaryJsonOf(const CampaignResults& results) {
  const Summary summary = summarize(results);
  Json summaryJson = {{"total", summary.total},
                      {"passed", summary.passed},
                      {"failed", summary.failed},
                      {"errors", summary.errors}};
  // Only where it can be other than 0: a report without --strict stays as it
  // was before there was a noted outcome.
  if (results.strictNotes || summary.noted > 0) summaryJson["noted"] = summary.noted;
  summaryJson["withNotes"] = summary.withNotes;
  summaryJson["worstReserve"] = worst(summary.worstReserve, summary.worstReserveConditions);
  summaryJson["worstJicoRate"] = worst(summary.worstJicoRate, summary.worstJicoRateConditions);
  return summaryJson;
}

// Whether the stored summary is the one the rows make: a reader of the
// summary alone sees what the rows say. "noted" is 0 or absent alike (a
// report written with --strict has it also when it is 0).
bool summaryAgrees(const Json& stored, const CampaignResults& results, std::string& error) {
  // As the file holds it: what is not UTF-8 replaced (its bytes are in the
  // twins).
  const Json made = Json::parse(
      summaryJsonOf(results).dump(-1, ' ', false, Json::error_handler_t::replace), nullptr, false);
  if (!stored.is_object()) {
    error = "no \"summary\" object";
    return false;
  }
  // A copy is changed, as the stored summary is const. The 0 has to go because parseResultsJson
  // does not set strictNotes, so the summary made from the rows lacks "noted" where the file may
  // state it. A count other than 0 stays and is compared.
  Json given = stored;
  const auto noted = given.find("noted");
  if (noted != given.end() && noted->is_number_unsigned() && noted->get<std::size_t>() == 0 &&
      !made.contains("noted")) {
    given.erase("noted");
  }
  if (given == made) return true;
  // Names the first field that differs. With 5 stored under "passed" and four passed rows, the
  // error reads: its summary's "passed" is 5, but its conditions make it 4.
  for (const auto& [key, value] : made.items()) {
    const auto found = given.find(key);
    if (found == given.end() || *found != value) {
      error = "its summary's \"" + key + "\" is " +
              (found == given.end() ? std::string("missing")
                                    : found->dump(-1, ' ', false, Json::error_handler_t::replace)) +
              ", but its conditions make it " +
              value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return false;
    }
  }
  // Reached only when each field made from the rows was found in the stored summary with an equal
  // value.
  error = "its summary holds more than the conditions make";
  return false;
}

// Compares with the words outcomeWord gives, so the reader follows the writer's spelling. An
// outcome missing from this list would be written but refused on reading.
bool parseOutcome(const std::string& word, Outcome& outcome) {
  for (const Outcome candidate :
       {Outcome::passed, Outcome::failed, Outcome::error, Outcome::noted}) {
    if (word == outcomeWord(candidate)) {
      outcome = candidate;
      return true;
    }
  }
  return false;
}

// A SHA-256 as sha256Hex writes it, or empty.
bool getSha256(const Json& object, std::string_view key, std::string& value) {
  // Upper-case digits are refused too. Empty is allowed because conditionJson writes all three
  // hashes in each row, whether or not they are filled.
  return getString(object, key, value) &&
         (value.empty() ||
          (value.size() == 64 && value.find_first_not_of("0123456789abcdef") == std::string::npos));
}

// Fills `condition` from one row and returns false at the first field that is missing or of the
// wrong type, leaving it partly filled. Inputs are appended, so `condition` has to come in fresh.
// `unknownKind` is set only when a note's kind is the cause. Only the form of the row is checked
// here; parseResultsJson then asks rowAgreesWithEvidence whether its fields fit together.
bool parseCondition(const Json& row, const std::vector<std::string>& labelNames,
                    ConditionResult& condition, bool& hasPlot, bool& hasDiagnostics,
                    std::optional<std::string>& unknownKind) {
  if (!row.is_object()) return false;
  const auto position = row.find("position");
  // The JSON reader keeps 7 as an unsigned number, but -7 as a signed and 7.0 as a floating one;
  // both are refused here rather than converted by get.
  if (position == row.end() || !position->is_number_unsigned()) return false;
  condition.position = position->get<std::size_t>();
  std::string outcome;
  if (!getText(row, "name", condition.name) || !getText(row, "outcome", outcome) ||
      !parseOutcome(outcome, condition.outcome) || !getText(row, "status", condition.status) ||
      !getText(row, "message", condition.message) ||
      !getText(row, "resultLine", condition.resultLine) ||
      !getNumber(row, "seconds", condition.seconds)) {
    return false;
  }
  const auto arguments = row.find("arguments");
  CheckerArguments& a = condition.arguments;
  if (arguments == row.end() || !arguments->is_object() ||
      !getText(*arguments, "profile", a.profile) ||
      !getText(*arguments, "framesPerPacket", a.framesPerPacket) ||
      !getText(*arguments, "netsim", a.netsim) || !getText(*arguments, "sid", a.sid) ||
      !getText(*arguments, "jbm", a.jbm)) {
    return false;
  }
  if (!getLabels(row, labelNames, condition.labels)) return false;
  const auto inputs = row.find("inputs");
  if (inputs == row.end() || !inputs->is_array()) return false;
  for (const Json& item : *inputs) {
    InputFile input;
    // On a value that is not an object, find returns its end, so this lookup may stand before the
    // is_object test.
    const auto size = item.find("size");
    if (!item.is_object() || !getText(item, "argument", input.argument) ||
        !getText(item, "path", input.path) || size == item.end() || !size->is_number_unsigned() ||
        !getText(item, "sha256", input.sha256)) {
      return false;
    }
    input.size = size->get<std::uint64_t>();
    condition.inputs.push_back(input);
  }
  if (!getNotes(row, condition.notes, unknownKind) ||
      !getText(row, "diagnosticsError", condition.diagnosticsError)) {
    return false;
  }
  const auto diagnostics = row.find("diagnostics");
  // A missing key is a fault, while null says that the condition has no diagnostics.
  if (diagnostics == row.end()) return false;
  hasDiagnostics = !diagnostics->is_null();
  if (hasDiagnostics) {
    Diagnostics d;
    if (!getDiagnostics(*diagnostics, d)) return false;
    // As conditionJson writes them, these diagnostics lack the timeline, so its buckets stay empty
    // until the condition's own copy is read.
    condition.diagnostics = d;
  }
  const auto plot = row.find("hasPlot");
  if (plot == row.end() || !plot->is_boolean()) return false;
  hasPlot = plot->get<bool>();
  condition.hasPlot = hasPlot;
  // Absent in a report of a version before the record.
  const auto copies = row.find("copies");
  if (copies != row.end()) {
    if (!copies->is_object() || !getSha256(*copies, "page", condition.pageSha256) ||
        !getSha256(*copies, "plot", condition.plotSha256) ||
        !getSha256(*copies, "diagnostics", condition.diagnosticsSha256)) {
      return false;
    }
    // Set even when all three hashes are empty, which keeps an empty record apart from no record
    // at all.
    condition.copiesRecorded = true;
  }
  // Once "reserve" is there, each of the other numbers, both verdicts and the statistics must be
  // too. A row without it is accepted and leaves `numbers` empty.
  if (row.contains("reserve")) {
    CheckerNumbers n;
    const auto statistics = row.find("statistics");
    if (!getNumber(row, "reserve", n.reserve) || !getNumber(row, "jicoRate", n.jicoRate) ||
        !getNumber(row, "inserted", n.inserted) || !getNumber(row, "removed", n.removed) ||
        !getNumber(row, "late", n.late) || !getText(row, "delayVerdict", n.delayVerdict) ||
        !getText(row, "jicoVerdict", n.jicoVerdict) || statistics == row.end() ||
        !statistics->is_object() || !getCount(*statistics, "cutValues", n.cutValues) ||
        !getCount(*statistics, "refValues", n.refValues) ||
        !getNumber(*statistics, "minDelay", n.minDelay) ||
        !getNumber(*statistics, "maxDelay", n.maxDelay)) {
      return false;
    }
    condition.numbers = n;
  }
  return true;
}

}  // namespace

// Returns false as soon as `write` does, and the pieces passed before that are not taken back.
// Without conditions `write` is called once; otherwise once for the head, once for each row and
// once for the end, so three conditions make five calls.
bool writeResultsJson(const CampaignResults& results,
                      const std::function<bool(std::string_view)>& write) {
  Json campaign = Json::object();
  putText(campaign, "version", results.campaignVersion);
  putText(campaign, "checkerVersion", results.checkerVersion);
  putText(campaign, "checkerPath", results.checkerPath);
  putText(campaign, "checkerSha256", results.checkerSha256);
  putText(campaign, "startTime", results.startTime);
  putText(campaign, "reportId", results.reportId);
  putText(campaign, "commandLine", results.commandLine);
  Json shard = {{"index", results.shardIndex},
                {"count", results.shardCount},
                {"conditionsInFile", results.conditionsInFile}};
  putText(shard, "conditionsSha256", results.conditionsSha256);
  campaign["shard"] = shard;
  Json document = {{"campaign", campaign},
                   {"partial", results.partial},
                   {"missingShards", results.missingShards}};
  putTexts(document, "labels", results.labelNames);
  document["summary"] = summaryJsonOf(results);
  // Holds the place of the rows. It has to stay the last key set, because the text is cut at this
  // list below.
  document["conditions"] = Json::array();
  // What is not UTF-8 is replaced here; its bytes are in the twins.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // The text with its empty list is already the whole document.
  if (results.conditions.empty()) return write(text);
  // The conditions are written one at a time into the list, as the whole
  // document's dump would indent them, rather than held as one tree (the
  // tree of 10,000 conditions took some 15 KB a condition) or as one text.
  // "conditions" is the document's last key, and a key inside a string has
  // its quotes escaped.
  constexpr std::string_view kEmptyList = "[]\n}\n";
  // Takes off the last five characters, the empty list and the closing brace with their line ends,
  // so the text stops right after the key and the first chunk goes on with the opening bracket.
  // The constant has to match what dump writes at an indent of 2, plus the line end added above.
  if (!write(std::string_view(text).substr(0, text.size() - kEmptyList.size()))) return false;
  // The opening bracket goes out with the first row; later chunks start empty, as the chunk is
  // cleared after each write.
  std::string chunk = "[\n";
  for (std::size_t k = 0; k < results.conditions.size(); ++k) {
    const std::string item = conditionJson(results, results.conditions[k])
                                 .dump(2, ' ', false, Json::error_handler_t::replace);
    // Two levels deeper: every line of the item, JSON strings holding no
    // line end of their own.
    chunk += "    ";
    for (const char c : item) {
      chunk += c;
      if (c == '\n') chunk += "    ";
    }
    // JSON allows no comma after the last element: of two rows, the first ends in a comma and a
    // line end, the second in a line end alone.
    chunk += k + 1 < results.conditions.size() ? ",\n" : "\n";
    if (!write(chunk)) return false;
    chunk.clear();
  }
  // Closes the list at the indent of its key, then puts back the brace and line end that were cut
  // from the head.
  return write("  ]\n}\n");
}

// The callback always returns true, so the result of writeResultsJson tells nothing here and is
// not looked at.
std::string renderResultsJson(const CampaignResults& results) {
  std::string text;
  writeResultsJson(results, [&](std::string_view part) {
    text.append(part);
    return true;
  });
  return text;
}

// The results and both flag lists have to come in empty: missing shards, rows and flags are
// appended, and the row numbers in errors and the summary check count whatever is there. On
// success, entry k of each flag list belongs to condition k. On failure the outputs keep what was
// read before the fault.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error) {
  // With exceptions turned off by the last argument, text that is not JSON gives a discarded value
  // instead of a throw.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto campaign = document.find("campaign");
  if (campaign == document.end() || !campaign->is_object() ||
      !getText(*campaign, "version", results.campaignVersion) ||
      !getText(*campaign, "checkerVersion", results.checkerVersion) ||
      !getText(*campaign, "checkerPath", results.checkerPath) ||
      !getText(*campaign, "checkerSha256", results.checkerSha256) ||
      !getText(*campaign, "startTime", results.startTime) ||
      !getText(*campaign, "commandLine", results.commandLine)) {
    error = "no \"campaign\" object with its versions, checker, start time and command line";
    return false;
  }
  // A report written before reports had ids has none.
  if (campaign->contains("reportId") && !getText(*campaign, "reportId", results.reportId)) {
    error = "a \"reportId\" that is not a text";
    return false;
  }
  const auto shard = campaign->find("shard");
  // The index counts from 0: of 3 shards, 2 is the last one accepted. A count of 0 is refused with
  // it, since no index is below it.
  if (shard == campaign->end() || !shard->is_object() ||
      !getSize(*shard, "index", results.shardIndex) ||
      !getSize(*shard, "count", results.shardCount) ||
      !getSize(*shard, "conditionsInFile", results.conditionsInFile) ||
      !getText(*shard, "conditionsSha256", results.conditionsSha256) ||
      results.shardIndex >= results.shardCount) {
    error =
        "no \"shard\" object with a shard K/N (K below N) and the conditions file's count "
        "and SHA-256";
    return false;
  }
  const auto partial = document.find("partial");
  const auto missing = document.find("missingShards");
  if (partial == document.end() || !partial->is_boolean() || missing == document.end() ||
      !missing->is_array()) {
    error = "no \"partial\" flag and \"missingShards\" list";
    return false;
  }
  results.partial = partial->get<bool>();
  for (const Json& index : *missing) {
    // The shards of the cut the merge was of: a merge itself is shard 0/1.
    if (!index.is_number_unsigned()) {
      error = "a missing shard that is not a shard index";
      return false;
    }
    results.missingShards.push_back(index.get<std::size_t>());
  }
  // The two must differ: true with an empty list and false with a list of one shard are both
  // refused.
  if (results.partial == results.missingShards.empty()) {
    error = "\"partial\" and \"missingShards\" disagree";
    return false;
  }
  const auto labels = document.find("labels");
  if (labels == document.end() || !labels->is_array()) {
    error = "no \"labels\" list";
    return false;
  }
  // The value is known to be a list by now, so a failure is put down to one of its elements.
  if (!getTexts(document, "labels", results.labelNames)) {
    error = "a label that is not a string";
    return false;
  }
  const auto conditions = document.find("conditions");
  if (conditions == document.end() || !conditions->is_array()) {
    error = "no \"conditions\" list";
    return false;
  }
  for (const Json& row : *conditions) {
    ConditionResult condition;
    bool plot = false;
    bool diagnostics = false;
    std::optional<std::string> unknownKind;
    if (!parseCondition(row, results.labelNames, condition, plot, diagnostics, unknownKind)) {
      // Counts from 1 and goes by the row's place in the list, as its position may be the very
      // field that could not be read. The faulty row is not yet added, so after two good rows this
      // says condition 3.
      error = "condition " + std::to_string(results.conditions.size() + 1) +
              (unknownKind ? unknownKindText(*unknownKind) : " is not complete");
      return false;
    }
    std::string why;
    // The first row sets the rule for the rest: either all rows record their copies or none does.
    if (!results.conditions.empty() &&
        condition.copiesRecorded != results.conditions.front().copiesRecorded) {
      why = condition.copiesRecorded
                ? "it records its copies' SHA-256, which the first row does not"
                : "it records no SHA-256 of its copies, as the first row does";
    }
    // `why` is both verdict and message. The evidence check runs only while it is empty, so it
    // cannot replace the message about the copies.
    if (!why.empty() || !rowAgreesWithEvidence(condition, why)) {
      error = "the condition at position " + std::to_string(condition.position) + " (" +
              bytesEscaped(condition.name) + "): " + why;
      return false;
    }
    // The three lists grow together and only after the last check of the row, which keeps their
    // indexes in step.
    results.conditions.push_back(condition);
    hasPlot.push_back(plot);
    hasDiagnostics.push_back(diagnostics);
  }
  const auto summary = document.find("summary");
  // Comes last because it needs all the rows. When the key is missing summaryAgrees is not called,
  // so the error is set below; otherwise summaryAgrees has set it.
  if (summary == document.end() || !summaryAgrees(*summary, results, error)) {
    if (summary == document.end()) error = "no \"summary\" object";
    return false;
  }
  return true;
}

}  // namespace jbmcheck::campaign
