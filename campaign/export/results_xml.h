// results.xml: the campaign's results in the JUnit XML format that CI
// systems read (GitLab's artifacts:reports:junit, Jenkins' junit step), so
// that a pipeline shows each condition as a test case that passed, failed or
// could not be run.
#pragma once

#include <string>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The file's bytes, UTF-8:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <testsuites name="jbmcheck-campaign" tests= failures= errors= time=>
//   <testsuite name="jbmcheck-campaign" tests= failures= errors= skipped="0"
//       time= timestamp=(startTime)>
//     <properties> of the campaign: campaign.version, campaign.commandLine,
//       checker.path, checker.version, checker.sha256, shard ("K/N"),
//       conditions.count (of the whole file), conditions.sha256, partial
//       ("true" or "false") and, for a partial merge, partial.missingShards
//       ("1, 2");
//     one <testcase classname= name= time=> per condition, in the order of
//       `results.conditions`:
//       - name: the condition's name;
//       - classname: "jbmcheck", then for each label column "." and the
//         condition's value in it, each '.' of the value written as '_' and
//         an empty value as "_": one level per label column, so that a CI
//         that groups by classname (Jenkins takes what is before its last
//         '.' for a package) groups by the labels, whatever they hold;
//       - time: its seconds ("%.3f"; 0.000 when not finite);
//       - <properties>: label.NAME (one per label column, NAME the column's
//         name), argument.profile, argument.framesPerPacket, argument.netsim,
//         argument.sid and argument.jbm (as the conditions file writes them),
//         and note.KIND for each plausibility note, its text as the value;
//       - a failed condition: <failure message= type="criterion"> with both
//         verdicts, the reserve (ms), the JICO rate (%) and the JICO counts,
//         as the checker prints them, in the message (one line) and the text
//         (a line each);
//       - a condition with an error: <error message="STATUS: MESSAGE"
//         type="error"> (the status alone when there is no message), the
//         same as its text;
//       - <system-out>: the checker's result line, where there is one;
//       - <system-err>: "Diagnostics: " and the diagnostics error, where
//         there is one (the outcome stays the checker's).
// tests, failures and errors are the summary's total, failed and errors; the
// times are the sums of the conditions' seconds.
// Every text from `results` is written by campaign/export/xml_text.h: any
// name, label, path or message gives well-formed XML 1.0, and none can hide
// or reorder what it shows.
std::string renderResultsXml(const CampaignResults& results);

}  // namespace jbmcheck::campaign
