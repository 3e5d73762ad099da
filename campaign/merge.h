// The merge of a campaign's shards: the output folders of campaigns run with
// --shard K/N over one conditions file, read back and checked to be the
// results of one campaign, or with allowPartial of a part of one.
#pragma once

#include <string>
#include <vector>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// Reads the results.json of each folder of `dirs` (at least one), with the
// plot copies and diagnostics copies it names, into `merged`: the conditions
// of all shards in the order of the conditions file, what made the campaign
// (versions, the checker, the start time) taken from the first folder given
// but the command line, which is `commandLine`. The merge records shard 0/1
// and the shards' conditions file (its count and SHA-256): a merge of all
// shards is the whole campaign. `plotTexts[k]` and `diagnosticsTexts[k]` are
// then the bytes of condition k's copies (empty where it has none), as
// writeReportFiles takes them.
//
// The folders must be every shard 0..N-1 of one conditions file, each once;
// the merge refuses (returns false, with `error` saying why, naming the
// folders) when
// - a results.json or a copy it names cannot be read or is not one;
// - two folders differ in their labels, their shard count N, the count of
//   conditions in the conditions file or its SHA-256 (the two folders named),
//   or in the checker that ran (its SHA-256: the merged report names one
//   checker, which must be the one that checked every condition);
// - two folders are the same shard K/N (both named);
// - a shard's conditions are not exactly the positions p below the count of
//   the conditions file with p % N == K: one missing, one twice, one of
//   another shard or beyond the file (so that no condition is lost or
//   counted twice);
// - a copy names another condition than the row that refers to it (the
//   copy's heading, plotCopyHeading, and the diagnostics copy's "position"
//   and "name": a copy put in another's place), or a diagnostics copy does
//   not agree with its row's numbers (diagnosticsAgree, as the campaign
//   checked it when it ran);
// - shards are missing (the missing K/N named), unless `allowPartial`: the
//   merge then holds the shards that were given, with `merged.partial` set
//   and `merged.missingShards` the missing K in increasing order. A partial
//   merge is no shard: a later merge of all shards takes the shards
//   themselves.
// The outputs are unspecified after false.
bool mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                 bool allowPartial, CampaignResults& merged, std::vector<std::string>& plotTexts,
                 std::vector<std::string>& diagnosticsTexts, std::string& error);

}  // namespace jbmcheck::campaign
