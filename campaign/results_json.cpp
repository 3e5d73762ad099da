/*
 * Turns campaign results into JSON text and back, and does the same for one condition's
 * diagnostics. The writers build an ordered document from small helpers, with NaN as null; the
 * readers mirror them key by key and give up at the first required value that is missing or
 * mistyped, so a changed key or type has to change on both sides. results.json holds diagnostics
 * without their timeline, which the separate diagnostics text carries along with the notes.
 * Reading that text first tries a quick path for the timeline's buckets and falls back to the JSON
 * library for the whole.
 */
#include "campaign/results_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace jbmcheck::campaign {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN: it is written as null and read back as NaN.
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// The worst value of the summary with the conditions that reach it, or null when no condition had
// numbers to compare.
Json worst(const std::optional<double>& value, const std::vector<std::string>& conditions) {
  if (!value) return Json(nullptr);
  return Json{{"value", number(*value)}, {"conditions", conditions}};
}

// A braced list whose entries are all pairs starting with a string becomes a JSON object, which is
// how this and the writers below build theirs; one entry of another shape would turn the whole
// list into an array.
Json burstJson(const Burst& burst) {
  return {{"operations", number(burst.operations)},
          {"steps", number(burst.steps)},
          {"mediaTime", number(burst.mediaTime)}};
}

Json notesJson(const std::vector<Note>& notes) {
  // Starting from array() makes an empty list come out as [], which getNotes accepts; a default
  // Json would be null, which it refuses.
  Json list = Json::array();
  for (const Note& note : notes) list.push_back({{"kind", note.kind}, {"text", note.text}});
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

// Serves both outputs: conditionJson leaves the timeline out, renderDiagnosticsJson puts it in.
// getDiagnostics reads either form, so the other keys have to stay the same in both.
Json diagnosticsJson(const Diagnostics& d, bool withTimeline) {
  const JicoBreakdown& jico = d.jico;
  Json object = {{"reserve", d.reserveText},
                 {"jicoRate", d.jicoRateText},
                 {"reserveAt",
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
                 {"largestCutTime", number(d.timeline.largestCutTime)}};
  if (withTimeline) {
    Json buckets = Json::array();
    for (const TimelineBucket& bucket : d.timeline.buckets) buckets.push_back(bucketJson(bucket));
    object["timeline"] = {
        {"start", number(d.timeline.start)}, {"end", number(d.timeline.end)}, {"buckets", buckets}};
  }
  return object;
}

// One row of "conditions". The keys from `reserve` to `statistics` exist just for a condition with
// numbers, and parseCondition takes the presence of `reserve` as the sign that all of them are
// there.
Json conditionJson(const CampaignResults& results, const ConditionResult& condition) {
  Json labels = Json::object();
  for (std::size_t k = 0; k < results.labelNames.size() && k < condition.labels.size(); ++k) {
    labels[results.labelNames[k]] = condition.labels[k];
  }
  Json row = {{"position", condition.position},
              {"name", condition.name},
              {"labels", labels},
              {"outcome", outcomeWord(condition.outcome)},
              {"status", condition.status}};
  const CheckerArguments& a = condition.arguments;
  row["arguments"] = {{"profile", a.profile},
                      {"framesPerPacket", a.framesPerPacket},
                      {"netsim", a.netsim},
                      {"sid", a.sid},
                      {"jbm", a.jbm}};
  if (condition.numbers) {
    const CheckerNumbers& n = *condition.numbers;
    row["reserve"] = number(n.reserve);
    row["jicoRate"] = number(n.jicoRate);
    row["inserted"] = number(n.inserted);
    row["removed"] = number(n.removed);
    row["late"] = number(n.late);
    row["delayVerdict"] = n.delayVerdict;
    row["jicoVerdict"] = n.jicoVerdict;
    row["statistics"] = {{"cutValues", n.cutValues},
                         {"refValues", n.refValues},
                         {"minDelay", number(n.minDelay)},
                         {"maxDelay", number(n.maxDelay)}};
  }
  row["notes"] = notesJson(condition.notes);
  // The timeline is kept in the condition's own file (diagnosticsCopyName).
  row["diagnostics"] =
      condition.diagnostics ? diagnosticsJson(*condition.diagnostics, false) : Json(nullptr);
  row["diagnosticsError"] = condition.diagnosticsError;
  row["message"] = condition.message;
  row["resultLine"] = condition.resultLine;
  // The plot itself is not stored, just whether there is one; parseResultsJson hands this flag
  // back in a vector of its own.
  row["hasPlot"] = !condition.plot.empty();
  row["seconds"] = condition.seconds;
  return row;
}

// Readers that check the type first: with exceptions off, reading a value of
// the wrong type would end the program.
bool getString(const Json& object, const char* key, std::string& value) {
  // operator[] on a const object requires the key to exist, so the key is looked up with find,
  // which gives end() for a missing one. `value` is written on success alone.
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

// A missing key fails while null succeeds with NaN, the reverse of number(): {"late": null} reads
// as NaN, {} is refused.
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

// Takes integers alone: 12 is read, while 12.0 and null are refused, as a count has no NaN to
// stand for null.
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

// Appends to `notes`, so the caller passes an empty vector; on a bad item the notes before it have
// already been added.
bool getNotes(const Json& object, std::vector<Note>& notes) {
  const auto found = object.find("notes");
  if (found == object.end() || !found->is_array()) return false;
  for (const Json& item : *found) {
    Note note;
    if (!item.is_object() || !getString(item, "kind", note.kind) ||
        !getString(item, "text", note.text)) {
      return false;
    }
    notes.push_back(note);
  }
  return true;
}

// An extreme of a bucket: a number, or null where the bucket has none.
bool getExtreme(const Json& value, bool& has, double& extreme) {
  // `extreme` keeps its old value for null, and `has` tells the caller which of the two was found;
  // a string, say, is neither and fails.
  has = value.is_number();
  if (has) extreme = value.get<double>();
  return has || value.is_null();
}

// Needs k below the size of the array, since operator[] on a const Json does not check it;
// getBucket tests the size first.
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
  // The order matters: the size is checked before an element is touched, and each maximum is read
  // before its flag is compared with that of the minimum. A bucket [1, null, ...] fails, since the
  // two extremes must both be numbers or both be null.
  return values.is_array() && values.size() == kFields &&
         getExtreme(values[0], bucket.hasCut, bucket.cutMin) &&
         getExtreme(values[1], hasCutMax, bucket.cutMax) && hasCutMax == bucket.hasCut &&
         getExtreme(values[2], bucket.hasRef, bucket.refMin) &&
         getExtreme(values[3], hasRefMax, bucket.refMax) && hasRefMax == bucket.hasRef &&
         getNumberAt(values, 4, bucket.inserted) && getNumberAt(values, 5, bucket.removed) &&
         getNumberAt(values, 6, bucket.late);
}

// Fills `d` as it goes and appends the buckets, so it needs a fresh Diagnostics, and after false
// `d` may be half filled. Each nested object is tested for its type before its keys are read.
bool getDiagnostics(const Json& object, Diagnostics& d) {
  if (!object.is_object() || !getString(object, "reserve", d.reserveText) ||
      !getString(object, "jicoRate", d.jicoRateText) ||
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
  // The form inside results.json has no timeline and is complete here; a timeline that is present
  // must be whole. parseDiagnosticsDocument insists on the key separately.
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
  // Comparing with outcomeWord gives the writer and the reader one spelling; an unknown word is
  // refused rather than taken as Outcome::error.
  for (const Outcome candidate : {Outcome::passed, Outcome::failed, Outcome::error}) {
    if (word == outcomeWord(candidate)) {
      outcome = candidate;
      return true;
    }
  }
  return false;
}

bool parseCondition(const Json& row, const std::vector<std::string>& labelNames,
                    ConditionResult& condition, bool& hasPlot, bool& hasDiagnostics) {
  if (!row.is_object()) return false;
  const auto position = row.find("position");
  // The parser stores a whole number without a sign as unsigned, so 7 passes while -7 and 7.0 are
  // refused before the conversion to size_t.
  if (position == row.end() || !position->is_number_unsigned()) return false;
  condition.position = position->get<std::size_t>();
  std::string outcome;
  if (!getString(row, "name", condition.name) || !getString(row, "outcome", outcome) ||
      !parseOutcome(outcome, condition.outcome) || !getString(row, "status", condition.status) ||
      !getString(row, "message", condition.message) ||
      !getString(row, "resultLine", condition.resultLine) ||
      !getNumber(row, "seconds", condition.seconds)) {
    return false;
  }
  const auto arguments = row.find("arguments");
  CheckerArguments& a = condition.arguments;
  if (arguments == row.end() || !arguments->is_object() ||
      !getString(*arguments, "profile", a.profile) ||
      !getString(*arguments, "framesPerPacket", a.framesPerPacket) ||
      !getString(*arguments, "netsim", a.netsim) || !getString(*arguments, "sid", a.sid) ||
      !getString(*arguments, "jbm", a.jbm)) {
    return false;
  }
  const auto labels = row.find("labels");
  if (labels == row.end() || !labels->is_object()) return false;
  // Goes by the document's label list rather than the row's keys, so that the values come in the
  // order of labelNames and share its indices; a row lacking one of the labels is refused, and
  // extra ones are ignored.
  for (const std::string& label : labelNames) {
    std::string value;
    if (!getString(*labels, label.c_str(), value)) return false;
    condition.labels.push_back(value);
  }
  if (!getNotes(row, condition.notes) ||
      !getString(row, "diagnosticsError", condition.diagnosticsError)) {
    return false;
  }
  const auto diagnostics = row.find("diagnostics");
  if (diagnostics == row.end()) return false;
  // The key itself has to be there; null means the condition had no diagnostics.
  hasDiagnostics = !diagnostics->is_null();
  if (hasDiagnostics) {
    Diagnostics d;
    if (!getDiagnostics(*diagnostics, d)) return false;
    condition.diagnostics = d;
  }
  const auto plot = row.find("hasPlot");
  if (plot == row.end() || !plot->is_boolean()) return false;
  hasPlot = plot->get<bool>();
  // contains is true for null too, so a reserve of NaN still counts as having numbers. Once the
  // key is there, the other numbers, the verdicts and the statistics are all required.
  if (row.contains("reserve")) {
    CheckerNumbers n;
    const auto statistics = row.find("statistics");
    if (!getNumber(row, "reserve", n.reserve) || !getNumber(row, "jicoRate", n.jicoRate) ||
        !getNumber(row, "inserted", n.inserted) || !getNumber(row, "removed", n.removed) ||
        !getNumber(row, "late", n.late) || !getString(row, "delayVerdict", n.delayVerdict) ||
        !getString(row, "jicoVerdict", n.jicoVerdict) || statistics == row.end() ||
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

std::string renderResultsJson(const CampaignResults& results) {
  const Summary summary = summarize(results);
  Json conditions = Json::array();
  for (const ConditionResult& condition : results.conditions) {
    conditions.push_back(conditionJson(results, condition));
  }
  const Json document = {
      {"campaign",
       {{"version", results.campaignVersion},
        {"checkerVersion", results.checkerVersion},
        {"startTime", results.startTime},
        {"commandLine", results.commandLine}}},
      {"labels", results.labelNames},
      {"summary",
       {{"total", summary.total},
        {"passed", summary.passed},
        {"failed", summary.failed},
        {"errors", summary.errors},
        {"withNotes", summary.withNotes},
        {"worstReserve", worst(summary.worstReserve, summary.worstReserveConditions)},
        {"worstJicoRate", worst(summary.worstJicoRate, summary.worstJicoRateConditions)}}},
      {"conditions", conditions}};
  // File names need not be UTF-8: bytes that are not are replaced rather
  // than refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Appends to `results` and the two flag vectors, which therefore have to start empty; entry k of
// each flag vector belongs to condition k. After false they hold what was read before the error.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error) {
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto campaign = document.find("campaign");
  if (campaign == document.end() || !campaign->is_object() ||
      !getString(*campaign, "version", results.campaignVersion) ||
      !getString(*campaign, "checkerVersion", results.checkerVersion) ||
      !getString(*campaign, "startTime", results.startTime) ||
      !getString(*campaign, "commandLine", results.commandLine)) {
    error = "no \"campaign\" object with its versions, start time and command line";
    return false;
  }
  const auto labels = document.find("labels");
  if (labels == document.end() || !labels->is_array()) {
    error = "no \"labels\" list";
    return false;
  }
  // The labels are read before the conditions, as parseCondition looks up each row's values by
  // these names.
  for (const Json& label : *labels) {
    if (!label.is_string()) {
      error = "a label that is not a string";
      return false;
    }
    results.labelNames.push_back(label.get<std::string>());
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
    if (!parseCondition(row, results.labelNames, condition, plot, diagnostics)) {
      error = "condition " + std::to_string(results.conditions.size() + 1) + " is not complete";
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
  // An indent of -1 writes everything on one line without blanks, the form readBucketsFast relies
  // on; indented text would still be read, but by the slower path.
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
  // JSON has no leading zeros: 0 and 0.5 pass, 05 is refused.
  if (*digits == '0' && digits + 1 < end && digits[1] >= '0' && digits[1] <= '9') return nullptr;
  const std::from_chars_result read = std::from_chars(p, end, value);
  // A number outside the range of double ends here too and is left to the JSON reader.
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
  // Each test for `end` stands before the read of *p, as the text may stop anywhere; p moves past
  // the character in the same step.
  if (p == end || *p++ != '[') return std::string_view::npos;
  if (p < end && *p == ']') return static_cast<std::size_t>(p + 1 - text.data());
  for (;;) {
    if (p == end || *p++ != '[') return std::string_view::npos;
    bool present[kFields] = {};
    double values[kFields] = {};
    // Seven values follow, the first six closed by a comma and the last by the bracket:
    // [1,4,null,null,0,2,0] gives a cut from 1 to 4, `hasRef` false and `removed` 2.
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
    // A bracket ends the list, and a comma has to be followed by another bucket: the next turn
    // expects '[', so a trailing comma is refused. On npos `buckets` may already hold some
    // entries, which the caller drops.
    if (p == end) return std::string_view::npos;
    if (*p == ']') return static_cast<std::size_t>(p + 1 - text.data());
    if (*p++ != ',') return std::string_view::npos;
  }
}

bool parseDiagnosticsDocument(std::string_view text, Diagnostics& diagnostics,
                              std::vector<Note>& notes) {
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  // Both outputs are reset first, so that a second call after a failed one starts clean and
  // getDiagnostics and getNotes can append.
  diagnostics = Diagnostics{};
  notes.clear();
  return !document.is_discarded() && getDiagnostics(document, diagnostics) &&
         document.contains("timeline") && getNotes(document, notes);
}

}  // namespace

bool parseDiagnosticsJson(std::string_view text, Diagnostics& diagnostics, std::vector<Note>& notes,
                          std::string& error) {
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
      // The list from its '[' up to and including the closing ']' gives way to two characters: in
      // a text of 6000 bytes with the list from 200 to 5200, `rest` has 6000 - 5000 + 2 = 1002.
      rest.reserve(text.size() - (to - from) + 2);
      rest.append(text.substr(0, from)).append("[]").append(text.substr(to));
      // The key found may lie outside the timeline, whose own list could be written with a blank
      // before the colon. The JSON reader has then filled the buckets itself, and the test for
      // empty keeps them from being overwritten with the wrong list.
      if (parseDiagnosticsDocument(rest, diagnostics, notes) &&
          diagnostics.timeline.buckets.empty()) {
        diagnostics.timeline.buckets = std::move(buckets);
        return true;
      }
    }
  }
  // Reached when the list holds blanks, the key is absent or repeated, the quick reader refused a
  // value, or the shortened document failed above. The JSON reader now gets the whole text and
  // decides, so `error` is set here alone and a refusal by the quick path costs time but not the
  // result.
  if (!parseDiagnosticsDocument(text, diagnostics, notes)) {
    error = "not the diagnostics of a condition";
    return false;
  }
  return true;
}

}  // namespace jbmcheck::campaign
