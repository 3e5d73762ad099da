#include "campaign/export/results_json.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "campaign/records/escaped_bytes.h"
#include "campaign/records/json_texts.h"

namespace jbmcheck::campaign {

namespace {

// JSON has no NaN: it is written as null and read back as NaN.
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// " has a note of the unknown kind 'KIND'": a report of another version, or
// edited by hand, whose notes --allow-note and the comparison would miscount.
std::string unknownKindText(const std::string& kind) {
  return " has a note of the unknown kind '" + kind + "'";
}

Json worst(const std::optional<double>& value, const std::vector<std::string>& conditions) {
  if (!value) return Json(nullptr);
  Json object = {{"value", number(*value)}};
  putTexts(object, "conditions", conditions);
  return object;
}

Json burstJson(const Burst& burst) {
  return {{"operations", number(burst.operations)},
          {"steps", number(burst.steps)},
          {"mediaTime", number(burst.mediaTime)}};
}

Json notesJson(const std::vector<Note>& notes) {
  Json list = Json::array();
  for (const Note& note : notes) {
    Json item = Json::object();
    putText(item, "kind", noteKindWord(note.kind));
    putText(item, "text", note.text);
    list.push_back(item);
  }
  return list;
}

// A bucket as [cutMin, cutMax, refMin, refMax, inserted, removed, late], the
// extremes null where the bucket has none: a timeline has hundreds of them.
Json bucketJson(const TimelineBucket& bucket) {
  Json values = Json::array();
  values.push_back(bucket.hasCut ? number(bucket.cutMin) : Json(nullptr));
  values.push_back(bucket.hasCut ? number(bucket.cutMax) : Json(nullptr));
  values.push_back(bucket.hasRef ? number(bucket.refMin) : Json(nullptr));
  values.push_back(bucket.hasRef ? number(bucket.refMax) : Json(nullptr));
  values.push_back(number(bucket.inserted));
  values.push_back(number(bucket.removed));
  values.push_back(number(bucket.late));
  return values;
}

Json diagnosticsJson(const Diagnostics& d, bool withTimeline) {
  const JicoBreakdown& jico = d.jico;
  Json object = Json::object();
  putText(object, "reserve", d.reserveText);
  putText(object, "jicoRate", d.jicoRateText);
  object.update(Json{{"reserveAt",
                      {{"percent", number(d.reserveAt.percent)},
                       {"cut", number(d.reserveAt.cut)},
                       {"refPlusMargin", number(d.reserveAt.refPlusMargin)},
                       {"margin", number(d.reserveAt.margin)}}},
                     {"jico",
                      {{"inserted", number(jico.inserted)},
                       {"removed", number(jico.removed)},
                       {"late", number(jico.late)},
                       {"netSimEntries", number(jico.netSimEntries)},
                       {"bursts",
                        {{"inserted", burstJson(jico.insertedBurst)},
                         {"removed", burstJson(jico.removedBurst)},
                         {"late", burstJson(jico.lateBurst)}}}}},
                     {"largestCut", number(d.timeline.largestCut)},
                     {"largestCutTime", number(d.timeline.largestCutTime)}});
  if (withTimeline) {
    Json buckets = Json::array();
    for (const TimelineBucket& bucket : d.timeline.buckets) buckets.push_back(bucketJson(bucket));
    object["timeline"] = {
        {"start", number(d.timeline.start)}, {"end", number(d.timeline.end)}, {"buckets", buckets}};
  }
  return object;
}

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
  if (condition.numbers) {
    const CheckerNumbers& n = *condition.numbers;
    row["reserve"] = number(n.reserve);
    row["jicoRate"] = number(n.jicoRate);
    row["inserted"] = number(n.inserted);
    row["removed"] = number(n.removed);
    row["late"] = number(n.late);
    putText(row, "delayVerdict", n.delayVerdict);
    putText(row, "jicoVerdict", n.jicoVerdict);
    row["statistics"] = {{"cutValues", n.cutValues},
                         {"refValues", n.refValues},
                         {"minDelay", number(n.minDelay)},
                         {"maxDelay", number(n.maxDelay)}};
  }
  row["notes"] = notesJson(condition.notes);
  // The timeline is kept in the condition's own file (diagnosticsCopyName).
  row["diagnostics"] =
      condition.diagnostics ? diagnosticsJson(*condition.diagnostics, false) : Json(nullptr);
  putText(row, "diagnosticsError", condition.diagnosticsError);
  putText(row, "message", condition.message);
  putText(row, "resultLine", condition.resultLine);
  row["hasPlot"] = condition.hasPlot || !condition.plot.empty();
  row["seconds"] = condition.seconds;
  return row;
}

// Readers that check the type first: with exceptions off, reading a value of
// the wrong type would end the program.
bool getString(const Json& object, std::string_view key, std::string& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

// A text as putText wrote it: its bytes from the twin where there is one.
bool getText(const Json& object, std::string_view key, std::string& value) {
  if (!getString(object, key, value)) return false;
  const auto twin = object.find(twinKey(key));
  return twin == object.end() ||
         (twin->is_string() && bytesUnescaped(twin->get_ref<const std::string&>(), value));
}

bool getTextList(const Json& list, std::vector<std::string>& values, bool escaped) {
  if (!list.is_array()) return false;
  values.clear();
  for (const Json& item : list) {
    if (!item.is_string()) return false;
    const std::string& text = item.get_ref<const std::string&>();
    std::string value;
    if (!escaped) {
      value = text;
    } else if (!bytesUnescaped(text, value)) {
      return false;
    }
    values.push_back(std::move(value));
  }
  return true;
}

// A list of texts as putTexts wrote it.
bool getTexts(const Json& object, std::string_view key, std::vector<std::string>& values) {
  const auto found = object.find(key);
  if (found == object.end() || !getTextList(*found, values, false)) return false;
  const auto twin = object.find(twinKey(key));
  if (twin == object.end()) return true;
  const std::size_t count = values.size();
  return getTextList(*twin, values, true) && values.size() == count;
}

bool getSize(const Json& object, std::string_view key, std::size_t& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::size_t>();
  return true;
}

bool getNumber(const Json& object, const char* key, double& value) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_null()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!found->is_number()) return false;
  value = found->get<double>();
  return true;
}

bool getCount(const Json& object, const char* key, long& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  value = found->get<long>();
  return true;
}

bool getBurst(const Json& object, const char* key, Burst& burst) {
  const auto found = object.find(key);
  return found != object.end() && found->is_object() &&
         getNumber(*found, "operations", burst.operations) &&
         getNumber(*found, "steps", burst.steps) && getNumber(*found, "mediaTime", burst.mediaTime);
}

// A kind that is no NoteKind's word is refused, and kept in `unknownKind`
// for the message.
bool getNotes(const Json& object, std::vector<Note>& notes,
              std::optional<std::string>& unknownKind) {
  const auto found = object.find("notes");
  if (found == object.end() || !found->is_array()) return false;
  for (const Json& item : *found) {
    Note note;
    std::string kind;
    if (!item.is_object() || !getText(item, "kind", kind) || !getText(item, "text", note.text)) {
      return false;
    }
    if (!noteKindOfWord(kind, note.kind)) {
      unknownKind = kind;
      return false;
    }
    notes.push_back(note);
  }
  return true;
}

// An extreme of a bucket: a number, or null where the bucket has none.
bool getExtreme(const Json& value, bool& has, double& extreme) {
  has = value.is_number();
  if (has) extreme = value.get<double>();
  return has || value.is_null();
}

bool getNumberAt(const Json& values, std::size_t k, double& value) {
  if (values[k].is_null()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!values[k].is_number()) return false;
  value = values[k].get<double>();
  return true;
}

bool getBucket(const Json& values, TimelineBucket& bucket) {
  constexpr std::size_t kFields = 7;
  bool hasCutMax = false;
  bool hasRefMax = false;
  return values.is_array() && values.size() == kFields &&
         getExtreme(values[0], bucket.hasCut, bucket.cutMin) &&
         getExtreme(values[1], hasCutMax, bucket.cutMax) && hasCutMax == bucket.hasCut &&
         getExtreme(values[2], bucket.hasRef, bucket.refMin) &&
         getExtreme(values[3], hasRefMax, bucket.refMax) && hasRefMax == bucket.hasRef &&
         getNumberAt(values, 4, bucket.inserted) && getNumberAt(values, 5, bucket.removed) &&
         getNumberAt(values, 6, bucket.late);
}

bool getDiagnostics(const Json& object, Diagnostics& d) {
  if (!object.is_object() || !getText(object, "reserve", d.reserveText) ||
      !getText(object, "jicoRate", d.jicoRateText) ||
      !getNumber(object, "largestCut", d.timeline.largestCut) ||
      !getNumber(object, "largestCutTime", d.timeline.largestCutTime)) {
    return false;
  }
  const auto at = object.find("reserveAt");
  if (at == object.end() || !at->is_object() || !getNumber(*at, "percent", d.reserveAt.percent) ||
      !getNumber(*at, "cut", d.reserveAt.cut) ||
      !getNumber(*at, "refPlusMargin", d.reserveAt.refPlusMargin) ||
      !getNumber(*at, "margin", d.reserveAt.margin)) {
    return false;
  }
  const auto jico = object.find("jico");
  if (jico == object.end() || !jico->is_object() ||
      !getNumber(*jico, "inserted", d.jico.inserted) ||
      !getNumber(*jico, "removed", d.jico.removed) || !getNumber(*jico, "late", d.jico.late) ||
      !getNumber(*jico, "netSimEntries", d.jico.netSimEntries)) {
    return false;
  }
  const auto bursts = jico->find("bursts");
  if (bursts == jico->end() || !bursts->is_object() ||
      !getBurst(*bursts, "inserted", d.jico.insertedBurst) ||
      !getBurst(*bursts, "removed", d.jico.removedBurst) ||
      !getBurst(*bursts, "late", d.jico.lateBurst)) {
    return false;
  }
  const auto timeline = object.find("timeline");
  if (timeline == object.end()) return true;
  if (!timeline->is_object() || !getNumber(*timeline, "start", d.timeline.start) ||
      !getNumber(*timeline, "end", d.timeline.end)) {
    return false;
  }
  const auto buckets = timeline->find("buckets");
  if (buckets == timeline->end() || !buckets->is_array()) return false;
  for (const Json& values : *buckets) {
    TimelineBucket bucket;
    if (!getBucket(values, bucket)) return false;
    d.timeline.buckets.push_back(bucket);
  }
  return true;
}

bool parseOutcome(const std::string& word, Outcome& outcome) {
  for (const Outcome candidate : {Outcome::passed, Outcome::failed, Outcome::error}) {
    if (word == outcomeWord(candidate)) {
      outcome = candidate;
      return true;
    }
  }
  return false;
}

bool parseCondition(const Json& row, const std::vector<std::string>& labelNames,
                    ConditionResult& condition, bool& hasPlot, bool& hasDiagnostics,
                    std::optional<std::string>& unknownKind) {
  if (!row.is_object()) return false;
  const auto position = row.find("position");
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
  const auto labels = row.find("labels");
  if (labels == row.end() || !labels->is_object()) return false;
  const auto values = row.find(twinKey("labels"));
  if (values != row.end()) {
    if (!getTextList(*values, condition.labels, true) ||
        condition.labels.size() != labelNames.size()) {
      return false;
    }
  } else {
    for (const std::string& label : labelNames) {
      std::string value;
      if (!getString(*labels, label, value)) return false;
      condition.labels.push_back(value);
    }
  }
  const auto inputs = row.find("inputs");
  if (inputs == row.end() || !inputs->is_array()) return false;
  for (const Json& item : *inputs) {
    InputFile input;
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
  if (diagnostics == row.end()) return false;
  hasDiagnostics = !diagnostics->is_null();
  if (hasDiagnostics) {
    Diagnostics d;
    if (!getDiagnostics(*diagnostics, d)) return false;
    condition.diagnostics = d;
  }
  const auto plot = row.find("hasPlot");
  if (plot == row.end() || !plot->is_boolean()) return false;
  hasPlot = plot->get<bool>();
  condition.hasPlot = hasPlot;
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

bool writeResultsJson(const CampaignResults& results,
                      const std::function<bool(std::string_view)>& write) {
  const Summary summary = summarize(results);
  Json campaign = Json::object();
  putText(campaign, "version", results.campaignVersion);
  putText(campaign, "checkerVersion", results.checkerVersion);
  putText(campaign, "checkerPath", results.checkerPath);
  putText(campaign, "checkerSha256", results.checkerSha256);
  putText(campaign, "startTime", results.startTime);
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
  document["summary"] = {
      {"total", summary.total},
      {"passed", summary.passed},
      {"failed", summary.failed},
      {"errors", summary.errors},
      {"withNotes", summary.withNotes},
      {"worstReserve", worst(summary.worstReserve, summary.worstReserveConditions)},
      {"worstJicoRate", worst(summary.worstJicoRate, summary.worstJicoRateConditions)}};
  document["conditions"] = Json::array();
  // What is not UTF-8 is replaced here; its bytes are in the twins.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (results.conditions.empty()) return write(text);
  // The conditions are written one at a time into the list, as the whole
  // document's dump would indent them, rather than held as one tree (the
  // tree of 10,000 conditions took some 15 KB a condition) or as one text.
  // "conditions" is the document's last key, and a key inside a string has
  // its quotes escaped.
  constexpr std::string_view kEmptyList = "[]\n}\n";
  if (!write(std::string_view(text).substr(0, text.size() - kEmptyList.size()))) return false;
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
    chunk += k + 1 < results.conditions.size() ? ",\n" : "\n";
    if (!write(chunk)) return false;
    chunk.clear();
  }
  return write("  ]\n}\n");
}

std::string renderResultsJson(const CampaignResults& results) {
  std::string text;
  writeResultsJson(results, [&](std::string_view part) {
    text.append(part);
    return true;
  });
  return text;
}

bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error) {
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
  const auto shard = campaign->find("shard");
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
  if (results.partial == results.missingShards.empty()) {
    error = "\"partial\" and \"missingShards\" disagree";
    return false;
  }
  const auto labels = document.find("labels");
  if (labels == document.end() || !labels->is_array()) {
    error = "no \"labels\" list";
    return false;
  }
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
      error = "condition " + std::to_string(results.conditions.size() + 1) +
              (unknownKind ? unknownKindText(*unknownKind) : " is not complete");
      return false;
    }
    results.conditions.push_back(condition);
    hasPlot.push_back(plot);
    hasDiagnostics.push_back(diagnostics);
  }
  return true;
}

std::string renderDiagnosticsJson(const Diagnostics& diagnostics, const std::vector<Note>& notes) {
  Json object = diagnosticsJson(diagnostics, true);
  object["notes"] = notesJson(notes);
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// One number of a bucket as renderDiagnosticsJson writes it, from `p`: a JSON
// number (from_chars rounds as the JSON reader does) or null. Returns the
// position after it, or nullptr when there is none such.
const char* readBucketNumber(const char* p, const char* end, bool& present, double& value) {
  constexpr std::string_view kNull = "null";
  if (static_cast<std::size_t>(end - p) >= kNull.size() &&
      std::string_view(p, kNull.size()) == kNull) {
    present = false;
    return p + kNull.size();
  }
  // What JSON allows at the start of a number, and no "inf" or "nan".
  const char* digits = p < end && *p == '-' ? p + 1 : p;
  if (digits == end || *digits < '0' || *digits > '9') return nullptr;
  if (*digits == '0' && digits + 1 < end && digits[1] >= '0' && digits[1] <= '9') return nullptr;
  const std::from_chars_result read = std::from_chars(p, end, value);
  if (read.ec != std::errc{}) return nullptr;
  present = true;
  return read.ptr;
}

// The buckets of a timeline as renderDiagnosticsJson writes them, from `at`
// (the '[' of the list): "[[n,n,n,n,n,n,n],...]" without blanks. Returns the
// position after the list, or npos when the text there is not in that form.
// The JSON reader takes a microsecond a number, and a campaign reads some
// 4,000 of them per condition; this takes a tenth of that.
std::size_t readBucketsFast(std::string_view text, std::size_t at,
                            std::vector<TimelineBucket>& buckets) {
  constexpr int kFields = 7;
  const char* p = text.data() + at;
  const char* const end = text.data() + text.size();
  if (p == end || *p++ != '[') return std::string_view::npos;
  if (p < end && *p == ']') return static_cast<std::size_t>(p + 1 - text.data());
  for (;;) {
    if (p == end || *p++ != '[') return std::string_view::npos;
    bool present[kFields] = {};
    double values[kFields] = {};
    for (int k = 0; k < kFields; ++k) {
      p = readBucketNumber(p, end, present[k], values[k]);
      if (p == nullptr || p == end || *p++ != (k + 1 < kFields ? ',' : ']')) {
        return std::string_view::npos;
      }
    }
    // Both extremes or neither, and the counts numbers (null reads as NaN).
    if (present[0] != present[1] || present[2] != present[3]) return std::string_view::npos;
    TimelineBucket bucket;
    bucket.hasCut = present[0];
    bucket.cutMin = present[0] ? values[0] : 0.0;
    bucket.cutMax = present[1] ? values[1] : 0.0;
    bucket.hasRef = present[2];
    bucket.refMin = present[2] ? values[2] : 0.0;
    bucket.refMax = present[3] ? values[3] : 0.0;
    const double kNotANumber = std::numeric_limits<double>::quiet_NaN();
    bucket.inserted = present[4] ? values[4] : kNotANumber;
    bucket.removed = present[5] ? values[5] : kNotANumber;
    bucket.late = present[6] ? values[6] : kNotANumber;
    buckets.push_back(bucket);
    if (p == end) return std::string_view::npos;
    if (*p == ']') return static_cast<std::size_t>(p + 1 - text.data());
    if (*p++ != ',') return std::string_view::npos;
  }
}

// The condition a diagnostics copy names.
struct CopyName {
  std::size_t position = 0;
  std::string name;
};

// Reads the diagnostics and their notes, and with `named` the condition the
// copy names.
bool parseDiagnosticsDocument(std::string_view text, Diagnostics& diagnostics,
                              std::vector<Note>& notes, CopyName* named,
                              std::optional<std::string>& unknownKind) {
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  diagnostics = Diagnostics{};
  notes.clear();
  return !document.is_discarded() && getDiagnostics(document, diagnostics) &&
         document.contains("timeline") && getNotes(document, notes, unknownKind) &&
         (named == nullptr || (getSize(document, "position", named->position) &&
                               getText(document, "name", named->name)));
}

bool parseDiagnosticsText(std::string_view text, Diagnostics& diagnostics, std::vector<Note>& notes,
                          CopyName* named, std::optional<std::string>& unknownKind) {
  // The buckets are read apart when the text names them once, and the rest
  // by the JSON reader with an empty list in their place; "buckets": cannot
  // stand inside a JSON string, whose quotes are escaped.
  constexpr std::string_view kKey = "\"buckets\":";
  const std::size_t key = text.find(kKey);
  if (key != std::string_view::npos && text.find(kKey, key + 1) == std::string_view::npos) {
    std::vector<TimelineBucket> buckets;
    const std::size_t from = key + kKey.size();
    const std::size_t to = readBucketsFast(text, from, buckets);
    if (to != std::string_view::npos) {
      std::string rest;
      rest.reserve(text.size() - (to - from) + 2);
      rest.append(text.substr(0, from)).append("[]").append(text.substr(to));
      if (parseDiagnosticsDocument(rest, diagnostics, notes, named, unknownKind) &&
          diagnostics.timeline.buckets.empty()) {
        diagnostics.timeline.buckets = std::move(buckets);
        return true;
      }
    }
  }
  return parseDiagnosticsDocument(text, diagnostics, notes, named, unknownKind);
}

}  // namespace

bool parseDiagnosticsJson(std::string_view text, Diagnostics& diagnostics, std::vector<Note>& notes,
                          std::string& error) {
  std::optional<std::string> unknownKind;
  if (parseDiagnosticsText(text, diagnostics, notes, nullptr, unknownKind)) return true;
  error = "not the diagnostics of a condition" +
          (unknownKind ? ": it" + unknownKindText(*unknownKind) : std::string());
  return false;
}

std::string diagnosticsCopyText(std::size_t position, const std::string& name,
                                std::string_view diagnosticsText) {
  Json head = {{"position", position}};
  putText(head, "name", name);
  std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  // {"position":7,"name":"..."} and the diagnostics' own fields after it.
  if (diagnosticsText.size() > 2 && diagnosticsText.front() == '{') {
    text.back() = ',';
    text.append(diagnosticsText.substr(1));
  }
  return text;
}

bool parseDiagnosticsCopy(std::string_view text, std::size_t& position, std::string& name,
                          Diagnostics& diagnostics, std::string& error) {
  CopyName named;
  std::vector<Note> notes;
  std::optional<std::string> unknownKind;
  if (!parseDiagnosticsText(text, diagnostics, notes, &named, unknownKind)) {
    error = "not the diagnostics copy of a condition" +
            (unknownKind ? ": it" + unknownKindText(*unknownKind) : std::string());
    return false;
  }
  position = named.position;
  name = std::move(named.name);
  return true;
}

}  // namespace jbmcheck::campaign
