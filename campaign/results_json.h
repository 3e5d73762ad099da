// results.json: the rows of results.csv with their numbers typed, the
// statistics of each run, a summary, and what made the campaign (versions,
// start time, command line). Written and read with nlohmann-json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "campaign/results.h"

namespace jbmcheck::campaign {

std::string renderResultsJson(const CampaignResults& results);

// Reads what renderResultsJson wrote, for a merge of shards; the plot rows are
// not in it: `hasPlot` tells, per condition, whether the run had them. Returns
// false, with `error` set, when the text is no such file; the outputs are then
// unspecified. Text that is not valid UTF-8 was written with replacement
// characters and reads back as such.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::string& error);

}  // namespace jbmcheck::campaign
