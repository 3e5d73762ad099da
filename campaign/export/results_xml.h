// results.xml: the campaign's results in the JUnit XML format that CI
// systems read (GitLab's artifacts:reports:junit, Jenkins' junit step), so
// that a pipeline shows each condition as a test case that passed, failed or
// could not be run.
#pragma once

#include <string>

#include "campaign/export/xml_text.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The file's bytes, UTF-8, as docs/formats.md (results.xml) describes them:
// the campaign's properties on its one test suite, then a test case per
// condition in the order of `results.conditions`, classed by its labels, with
// its labels, arguments and notes where `where` puts them (systemOut: a file
// valid against the common JUnit schema), a <failure type="criterion"> where
// a criterion failed and an <error type="error"> where it could not be
// checked.
// Every text from `results` is written by campaign/export/xml_text.h: any
// name, label, path or message gives well-formed XML 1.0, and none can hide
// or reorder what it shows.
std::string renderResultsXml(const CampaignResults& results, JunitProperties where);

}  // namespace jbmcheck::campaign
