// results.csv: one row per condition, in the order of the conditions file.
#pragma once

#include <string>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// A header (`name`, each label, then kResultsCsvColumns) and one RFC 4180
// record per condition, as docs/formats.md (results.csv) describes them: the
// numbers as the checker prints them, empty where a condition has none, and
// the seconds, which differ from run to run, last.
std::string renderResultsCsv(const CampaignResults& results);

}  // namespace jbmcheck::campaign
