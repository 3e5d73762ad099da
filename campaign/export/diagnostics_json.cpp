#include "campaign/export/diagnostics_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "campaign/records/escaped_bytes.h"

namespace jbmcheck::campaign {

// " has a note of the unknown kind 'KIND'": a report of another version, or
// edited by hand, whose notes --allow-note and the comparison would miscount.
namespace {

Json burstJson(const Burst& burst) {
  return {{"operations", jsonNumber(burst.operations)},
          {"steps", jsonNumber(burst.steps)},
          {"mediaTime", jsonNumber(burst.mediaTime)}};
}

// A bucket as [cutMin, cutMax, refMin, refMax, inserted, removed, late], the
// extremes null where the bucket has none: a timeline has hundreds of them.
Json bucketJson(const TimelineBucket& bucket) {
  Json values = Json::array();
  values.push_back(bucket.hasCut ? jsonNumber(bucket.cutMin) : Json(nullptr));
  values.push_back(bucket.hasCut ? jsonNumber(bucket.cutMax) : Json(nullptr));
  values.push_back(bucket.hasRef ? jsonNumber(bucket.refMin) : Json(nullptr));
  values.push_back(bucket.hasRef ? jsonNumber(bucket.refMax) : Json(nullptr));
  values.push_back(jsonNumber(bucket.inserted));
  values.push_back(jsonNumber(bucket.removed));
  values.push_back(jsonNumber(bucket.late));
  return values;
}

}  // namespace

std::string unknownKindText(const std::string& kind) {
  return " has a note of the unknown kind '" + kind + "'";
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

Json diagnosticsJson(const Diagnostics& d, bool withTimeline) {
  const JicoBreakdown& jico = d.jico;
  Json object = Json::object();
  putText(object, "reserve", d.reserveText);
  putText(object, "jicoRate", d.jicoRateText);
  object.update(Json{{"reserveAt",
                      {{"percent", jsonNumber(d.reserveAt.percent)},
                       {"cut", jsonNumber(d.reserveAt.cut)},
                       {"refPlusMargin", jsonNumber(d.reserveAt.refPlusMargin)},
                       {"margin", jsonNumber(d.reserveAt.margin)}}},
                     {"jico",
                      {{"inserted", jsonNumber(jico.inserted)},
                       {"removed", jsonNumber(jico.removed)},
                       {"late", jsonNumber(jico.late)},
                       {"netSimEntries", jsonNumber(jico.netSimEntries)},
                       {"bursts",
                        {{"inserted", burstJson(jico.insertedBurst)},
                         {"removed", burstJson(jico.removedBurst)},
                         {"late", burstJson(jico.lateBurst)}}}}},
                     {"largestCut", jsonNumber(d.timeline.largestCut)},
                     {"largestCutTime", jsonNumber(d.timeline.largestCutTime)}});
  if (withTimeline) {
    Json buckets = Json::array();
    for (const TimelineBucket& bucket : d.timeline.buckets) buckets.push_back(bucketJson(bucket));
    object["timeline"] = {{"start", jsonNumber(d.timeline.start)},
                          {"end", jsonNumber(d.timeline.end)},
                          {"buckets", buckets}};
  }
  return object;
}

namespace {

bool getBurst(const Json& object, const char* key, Burst& burst) {
  const auto found = object.find(key);
  return found != object.end() && found->is_object() &&
         getNumber(*found, "operations", burst.operations) &&
         getNumber(*found, "steps", burst.steps) && getNumber(*found, "mediaTime", burst.mediaTime);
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

}  // namespace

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
