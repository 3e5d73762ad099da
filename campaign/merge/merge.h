// The merge of a campaign's shards: the output folders of campaigns run with
// --shard K/N over one conditions file, read back and checked to be the
// results of one campaign, or with allowPartial of a part of one.
#pragma once

#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

enum class MergeEnd {
  merged,     // `merged` holds the rows, `reportDir` every condition's files
  refused,    // the shards are not one campaign's, or a file of theirs unreadable
  notWritten  // a file of the new report could not be written
};

// Reads the results.json of each folder of `dirs` (at least one) into
// `merged`: the conditions of all shards in the order of the conditions file
// (their rows only: no plot rows, no timelines), what made the campaign
// (versions, the checker, the start time) taken from the first folder given
// but the command line, which is `commandLine`, and the report's id, which
// is `reportId` (the merged report's own). The merge records shard 0/1
// and the shards' conditions file (its count and SHA-256): a merge of all
// shards is the whole campaign. Each condition's plot copy, diagnostics copy
// and page are copied into the fresh report folder `reportDir` one condition
// after the other (writeReportFile), each page given its neighbours in the
// merged order (withNeighbours) and the merged report's id (withReportId);
// the index files are the caller's.
//
// The folders must be every shard 0..N-1 of one conditions file, each once;
// the merge refuses (MergeEnd::refused, with `error` saying why, naming the
// folders) when
// - a results.json, a copy it names or a condition's page cannot be read or
//   is not one;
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
// - a copy or a condition's page is not the one its shard's results.json
//   records for the row (its SHA-256, where the shard records them: a page
//   of another condition, or a plot copy whose heading is right but whose
//   rows are not), the file named; a shard of a version before the record
//   has its copies checked by their headings only. The merged report
//   records the SHA-256 of every copy it holds, its pages' with their new
//   neighbours;
// - shards are missing (the missing K/N named), unless `allowPartial`: the
//   merge then holds the shards that were given, with `merged.partial` set
//   and `merged.missingShards` the missing K in increasing order. A partial
//   merge is no shard: a later merge of all shards takes the shards
//   themselves.
// The outputs are unspecified after another end than MergeEnd::merged.
MergeEnd mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                     const std::string& reportId, bool allowPartial, const std::string& reportDir,
                     CampaignResults& merged, std::string& error);

}  // namespace jbmcheck::campaign
