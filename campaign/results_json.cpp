#include "campaign/results_json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace jbmcheck::campaign {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN: it is written as null and read back as NaN.
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

Json worst(const std::optional<double>& value, const std::vector<std::string>& conditions) {
  if (!value) return Json(nullptr);
  return Json{{"value", number(*value)}, {"conditions", conditions}};
}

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
  Json notes = Json::array();
  for (const Note& note : condition.notes)
    notes.push_back({{"kind", note.kind}, {"text", note.text}});
  row["notes"] = notes;
  row["message"] = condition.message;
  row["resultLine"] = condition.resultLine;
  row["hasPlot"] = !condition.plot.empty();
  row["seconds"] = condition.seconds;
  return row;
}

// Readers that check the type first: with exceptions off, reading a value of
// the wrong type would end the program.
bool getString(const Json& object, const char* key, std::string& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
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
                    ConditionResult& condition, bool& hasPlot) {
  if (!row.is_object()) return false;
  const auto position = row.find("position");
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
  const auto labels = row.find("labels");
  if (labels == row.end() || !labels->is_object()) return false;
  for (const std::string& label : labelNames) {
    std::string value;
    if (!getString(*labels, label.c_str(), value)) return false;
    condition.labels.push_back(value);
  }
  const auto notes = row.find("notes");
  if (notes == row.end() || !notes->is_array()) return false;
  for (const Json& item : *notes) {
    Note note;
    if (!item.is_object() || !getString(item, "kind", note.kind) ||
        !getString(item, "text", note.text)) {
      return false;
    }
    condition.notes.push_back(note);
  }
  const auto plot = row.find("hasPlot");
  if (plot == row.end() || !plot->is_boolean()) return false;
  hasPlot = plot->get<bool>();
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

bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::string& error) {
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
    if (!parseCondition(row, results.labelNames, condition, plot)) {
      error = "condition " + std::to_string(results.conditions.size() + 1) + " is not complete";
      return false;
    }
    results.conditions.push_back(condition);
    hasPlot.push_back(plot);
  }
  return true;
}

}  // namespace jbmcheck::campaign
