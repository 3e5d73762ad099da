// results.csv: one row per condition, in the order of the conditions file.
#pragma once

#include <string>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// A header (`name`, each label, `outcome`, `status`, `reserve`, `jicoRate`,
// `inserted`, `removed`, `late`, `delayVerdict`, `jicoVerdict`, `notes` (their
// count), `message`, the checker's five arguments as the conditions file
// writes them, `seconds`) and one RFC 4180 record per condition. The numbers
// are written as the checker prints them; a condition without them has those
// fields empty. The seconds, which differ from run to run, stay last.
std::string renderResultsCsv(const CampaignResults& results);

}  // namespace jbmcheck::campaign
