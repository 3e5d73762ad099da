// The comparison's files for programs: comparison.csv, comparison.json and
// comparison.xml (JUnit), each a pure function of the compared campaigns,
// written with the campaign's own writers of CSV records
// (campaign/conditions/csv.h), JSON texts (campaign/records/json_texts.h)
// and XML texts (campaign/export/xml_text.h).
#pragma once

#include <string>

#include "campaign/compare/compared_reports.h"

namespace jbmcheck::campaign {

// comparison.csv: a header (`name`, each of the comparison's label columns,
// `change`, `verdict`, then `baselineOutcome`, `candidateOutcome`,
// `baselineStatus`, `candidateStatus`, and for each of reserve, jicoRate,
// inserted, removed and late the baseline's, the candidate's and the change:
// `baselineReserve`, `candidateReserve`, `reserveChange`, ...; then
// `notesAdded`, `notesRemoved`, `inputsDiffer`, `regressedBy`, `improvedBy`
// (their words separated by blanks: kinds of note; profile, framesPerPacket,
// netsim, sid; verdict, reserve, jicoRate), `baselinePosition`,
// `candidatePosition`) and one RFC 4180 record per pair in the comparison's
// order. Numbers as the checker prints them, changes with a sign ("+10.0",
// "-0.5", "0.0"); empty where a side has none.
std::string renderComparisonCsv(const ComparedCampaigns& compared);

// comparison.json: the comparison (its version, command line and
// tolerances), each side (folder, campaign and checker versions, checker path
// and SHA-256, start time, command line, shard, partial, conditions), the
// checker difference, the label columns, the summary and the pairs, each with
// its name, labels, change, verdict, regressedBy and improvedBy, each side's
// position, outcome, status, numbers, note kinds and message (null for a side
// without the condition), the changes of the numbers (null unless both sides
// have them), the note kinds added and removed and the inputs that differ.
// A number that is not finite is null. Texts that are not UTF-8 have their
// bytes in a twin, as results.json's (results_json.h).
std::string renderComparisonJson(const ComparedCampaigns& compared);

// comparison.xml: one JUnit test case per pair, in the comparison's order,
// classname "jbmcheck-compare" and a level per label column as results.xml
// has them; a regression is a <failure type="regression"> whose message is
// its changeText, an added or removed pair or one whose inputs differ is
// <skipped> with why; a pair's change, verdict and the notes counted are its
// properties, where `compared.junitProperties` puts them (systemOut: a file
// valid against the common JUnit schema, which takes `skipped` on the suite
// only); the suite's properties name both sides' campaign and checker
// versions, checker SHA-256s and command lines, and the tolerances. Texts as
// results.xml writes them.
std::string renderComparisonXml(const ComparedCampaigns& compared);

}  // namespace jbmcheck::campaign
