// results.csv: one row per condition, in the order of the conditions file.
#pragma once

#include <string>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// A header (`name`, each label, `outcome`, `status`, `reserve`, `jicoRate`,
// `inserted`, `removed`, `late`, `delayVerdict`, `jicoVerdict`, `notes` (their
// count), `message`, the checker's five arguments as the conditions file
// writes them, `seconds`) and one RFC 4180 record per condition. The numbers
// are written as the checker prints them; a condition without them has those
// fields empty. The seconds, which differ from run to run, stay last.
// The columns of results.csv: "name", then one per label, then these. A label
// may not take one of these names, nor "name": a reader by header would see
// one of the two columns only.
inline constexpr const char* kResultsCsvColumns[] = {
    "outcome",      "status",      "reserve", "jicoRate", "inserted", "removed",         "late",
    "delayVerdict", "jicoVerdict", "notes",   "message",  "profile",  "framesPerPacket", "netsim",
    "sid",          "jbm",         "seconds"};

std::string renderResultsCsv(const CampaignResults& results);

}  // namespace jbmcheck::campaign
