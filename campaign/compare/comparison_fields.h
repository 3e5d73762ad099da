// What the comparison's files (comparison_exports.h) and its page
// (comparison_page.h) write alike: the numbers of a pair, the texts that say
// what made each side, and the words of a pair's criteria and tolerances;
// the sides' names are the charts' (kSideNames, comparison_charts.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "campaign/compare/compare.h"
#include "campaign/pages/comparison_charts.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// A number of a pair, as the checker prints it.
struct NumberField {
  const char* key;      // "reserve": the CSV's baselineReserve, reserveChange, ...
  const char* title;    // "Reserve"
  const char* heading;  // as the page's sections name it
  const char* unit;     // after the number there
  NumberText text;
  double CheckerNumbers::*value;
  double NumberChanges::*change;
};

inline constexpr NumberField kNumberFields[] = {
    {"reserve", "Reserve", "delay reserve", " ms", reserveText, &CheckerNumbers::reserve,
     &NumberChanges::reserve},
    {"jicoRate", "JicoRate", "JICO rate", " %", jicoRateText, &CheckerNumbers::jicoRate,
     &NumberChanges::jicoRate},
    {"inserted", "Inserted", "inserted", "", frameCountText, &CheckerNumbers::inserted,
     &NumberChanges::inserted},
    {"removed", "Removed", "removed", "", frameCountText, &CheckerNumbers::removed,
     &NumberChanges::removed},
    {"late", "Late", "late", "", lateCountText, &CheckerNumbers::late, &NumberChanges::late},
};

// A text of a side's campaign that says what made it, in the order the JSON
// and the page's table of the sides list them (after the report's folder).
struct SideText {
  const char* key;      // the JSON's and the page's
  const char* heading;  // the page's
  std::string CampaignResults::*text;
  enum Shown { plain, code, sha256 } shown;  // how the page shows it
};

inline constexpr SideText kSideTexts[] = {
    {"campaignVersion", "campaign version", &CampaignResults::campaignVersion, SideText::plain},
    {"checkerVersion", "checker version", &CampaignResults::checkerVersion, SideText::plain},
    {"checkerPath", "checker", &CampaignResults::checkerPath, SideText::code},
    {"checkerSha256", "checker SHA-256", &CampaignResults::checkerSha256, SideText::sha256},
    {"startTime", "started", &CampaignResults::startTime, SideText::plain},
    {"commandLine", "command line", &CampaignResults::commandLine, SideText::code},
};

// `words` joined by `separator`.
std::string joinedWords(const std::vector<std::string>& words, const char* separator);

// The criteria of Criterion bits: "verdict", "reserve", "jicoRate", "note",
// in that order.
std::vector<std::string> criterionWords(unsigned criteria);

// The words of the kinds --allow-note gave, in its order.
std::vector<std::string> allowedNoteWords(const NoteRules& rules);

// A tolerance as "%g" prints it, "off" for none.
std::string toleranceText(const std::optional<double>& tolerance);

}  // namespace jbmcheck::campaign
