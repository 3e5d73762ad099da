/*
 * Renders a campaign's results as CSV text, one record for the header and one for each condition.
 * Each row is built as a list of fields and matched to the header by position alone, so a column
 * added to one has to be added to the other at the same place.
 */
#include "campaign/export/results_csv.h"

#include <vector>

#include "campaign/conditions/csv.h"

namespace jbmcheck::campaign {

std::string renderResultsCsv(const CampaignResults& results) {
  std::vector<std::string> header = {"name"};
  header.insert(header.end(), results.labelNames.begin(), results.labelNames.end());
  for (const char* column : kResultsCsvColumns) header.emplace_back(column);
  std::string text = csvRecord(header);
  for (const ConditionResult& condition : results.conditions) {
    std::vector<std::string> row = {condition.name};
    // The row needs as many labels as labelNames has, or the fields after them shift.
    row.insert(row.end(), condition.labels.begin(), condition.labels.end());
    row.emplace_back(outcomeWord(condition.outcome));
    row.push_back(condition.status);
    if (condition.numbers) {
      const CheckerNumbers& n = *condition.numbers;
      // The checker's own formats: a harness that reads both gets the same text.
      row.push_back(reserveText(n.reserve));
      row.push_back(jicoRateText(n.jicoRate));
      row.push_back(frameCountText(n.inserted));
      row.push_back(frameCountText(n.removed));
      row.push_back(lateCountText(n.late));
      row.push_back(n.delayVerdict);
      row.push_back(n.jicoVerdict);
    } else {
      // Seven blanks match the seven fields pushed in the other branch, so that the note count
      // stays in its column.
      row.insert(row.end(), 7, std::string());
    }
    row.push_back(std::to_string(condition.notes.size()));
    row.push_back(condition.message);
    const CheckerArguments& a = condition.arguments;
    row.insert(row.end(), {a.profile, a.framesPerPacket, a.netsim, a.sid, a.jbm});
    row.push_back(printed("%.3f", condition.seconds));
    text += csvRecord(row);
  }
  return text;
}

}  // namespace jbmcheck::campaign
