// The merge of a campaign's shards: the output folders of campaigns run with
// --shard over one conditions file, read back as the results of one campaign.
#pragma once

#include <string>
#include <vector>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// Reads the results.json of each folder of `dirs` (at least one), with the
// plot copies and diagnostics copies it names, into `merged`: the conditions
// of all shards in the order of the conditions file, what made the campaign
// taken from the first shard but the command line, which is `commandLine`.
// `plotTexts[k]` and `diagnosticsTexts[k]` are then the bytes of condition
// k's copies (empty where it has none), as writeReportFiles takes them.
// Returns false, with `error` set, when a file cannot be read, a shard's
// labels are not those of the first, or a condition is in more than one
// shard; the outputs are then unspecified.
bool mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                 CampaignResults& merged, std::vector<std::string>& plotTexts,
                 std::vector<std::string>& diagnosticsTexts, std::string& error);

}  // namespace jbmcheck::campaign
