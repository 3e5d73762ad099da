#include "campaign/output/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_csv.h"
#include "campaign/export/results_json.h"
#include "campaign/export/results_xml.h"
#include "campaign/pages/html_report.h"
#include "campaign/run/checker_output.h"
#include "tests/support/report_writer.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;
using testing_support::treeChanges;
using testing_support::treeOf;
using testing_support::writeReportFiles;

// Conditions at the given positions, each passed with diagnostics.
CampaignResults conditionsAt(const std::vector<std::size_t>& positions) {
  CampaignResults results;
  results.startTime = "2026-12-22T08:02:24Z";
  for (const std::size_t position : positions) {
    ConditionResult condition;
    condition.position = position;
    condition.name = printed("cond%zu", position);
    condition.outcome = Outcome::passed;
    // Built, not assigned from the literal: g++ 12 warns of an overlap
    // (-Wrestrict) that cannot happen when a short literal is assigned here.
    condition.status = std::string("0");
    condition.numbers = CheckerNumbers{};
    condition.resultLine = printed("p;%s", condition.status.c_str());
    condition.diagnostics = Diagnostics{};
    condition.diagnostics->reserveText = printed("%zu.0", position);
    results.conditions.push_back(condition);
  }
  return results;
}

// The report the tests write to read back (tests/support/report_writer.h)
// is the campaign's, file for file.
TEST(WriteReportFiles, WritesEveryFileAndReplacesAnOldReport) {
  ScratchDir dir;
  const std::string out = dir.path("report");
  std::string error;
  ASSERT_TRUE(writeReportFiles(out, conditionsAt({0, 1}), {"old plot 0", "old plot 1"},
                               {"old diagnostics 0", "old diagnostics 1"}, error))
      << error;
  // Condition 1's diagnostics come without their text: rendered anew.
  const CampaignResults results = conditionsAt({0, 1});
  ASSERT_TRUE(writeReportFiles(out, results, {"plot 0", "plot 1"}, {"diagnostics 0"}, error))
      << error;
  // results.json records the SHA-256 of each copy, as the campaign's does.
  CampaignResults recorded = results;
  for (ConditionResult& c : recorded.conditions) {
    const std::size_t k = c.position;
    c.plotSha256 = sha256Hex(printed("plot %zu", k));
    c.diagnosticsSha256 = sha256Hex(
        k == 0 ? std::string("diagnostics 0")
               : diagnosticsCopyText(1, "cond1", renderDiagnosticsJson(*c.diagnostics, {})));
    c.pageSha256 = sha256Hex(conditionPageOf(results, k));
  }
  EXPECT_EQ(
      treeChanges(
          {
              {"report", "<folder>"},
              {"report/results.csv", renderResultsCsv(results)},
              {"report/results.json", renderResultsJson(recorded)},
              {"report/index.html", renderIndexPage(results)},
              {"report/results.xml", renderResultsXml(results, JunitProperties::systemOut)},
              {"report/conditions", "<folder>"},
              {"report/conditions/000000.html", conditionPageOf(results, 0)},
              {"report/conditions/000001.html", conditionPageOf(results, 1)},
              {"report/plots", "<folder>"},
              {"report/plots/000000.csv.gz", testing_support::gzipped("plot 0")},
              {"report/plots/000001.csv.gz", testing_support::gzipped("plot 1")},
              {"report/diagnostics", "<folder>"},
              {"report/diagnostics/000000.json.gz", testing_support::gzipped("diagnostics 0")},
              {"report/diagnostics/000001.json.gz",
               testing_support::gzipped(diagnosticsCopyText(
                   1, "cond1", renderDiagnosticsJson(*results.conditions[1].diagnostics, {})))},
          },
          treeOf(dir.root())),
      "");
}

// The writer of every file of a campaign's outputs, whole or in parts: the
// folder it goes into made, an existing file never overwritten (the folder
// is fresh), and the reason of a producer that stops kept for its message,
// as a comparison's page stops at a copy it cannot read.
TEST(WriteReportFile, WritesAFileWholeOrInPartsAndKeepsTheProducersReason) {
  ScratchDir dir;
  const std::string out = dir.path("fresh");
  std::string error;
  ASSERT_TRUE(writeReportFile(out, "plots/000007.csv", "whole", error)) << error;
  EXPECT_EQ(testing_support::readFile(out + "/plots/000007.csv"), "whole");
  EXPECT_FALSE(writeReportFile(out, "plots/000007.csv", "again", error));
  EXPECT_EQ(error, out + "/plots/000007.csv: File exists");
  EXPECT_EQ(testing_support::readFile(out + "/plots/000007.csv"), "whole");

  const auto parts = [](const ReportSink& write) {
    return write("in ") && write("") && write("parts");
  };
  ASSERT_TRUE(writeReportFile(out, "index.html", parts, error)) << error;
  EXPECT_EQ(testing_support::readFile(out + "/index.html"), "in parts");

  error.clear();
  const auto stopped = [&](const ReportSink& write) {
    if (!write("a part, ")) return false;
    error = "cannot read base/plots/000003.csv";
    return false;
  };
  EXPECT_FALSE(writeReportFile(out, "page.html", stopped, error));
  EXPECT_EQ(error, "cannot read base/plots/000003.csv");
}

// What a campaign writes once its conditions are done: the four files of
// the index, each as its writer renders it, results.xml in the layout asked,
// and the style and script the condition pages share, once (none without a
// condition, which has no page).
TEST(WriteReportIndex, WritesTheResultsAndTheIndexPage) {
  {
    ScratchDir dir;
    const CampaignResults none = conditionsAt({});
    std::string error;
    ASSERT_TRUE(writeReportIndex(dir.path("report"), none, JunitProperties::systemOut, error))
        << error;
    EXPECT_FALSE(std::filesystem::exists(dir.path("report/conditions")));
  }
  for (const JunitProperties where : {JunitProperties::systemOut, JunitProperties::testcase}) {
    ScratchDir dir;
    const CampaignResults results = conditionsAt({0, 3});
    std::string error;
    ASSERT_TRUE(writeReportIndex(dir.path("report"), results, where, error)) << error;
    EXPECT_EQ(treeChanges(
                  {
                      {"report", "<folder>"},
                      {"report/results.csv", renderResultsCsv(results)},
                      {"report/results.json", renderResultsJson(results)},
                      {"report/results.xml", renderResultsXml(results, where)},
                      {"report/index.html", renderIndexPage(results)},
                      {"report/conditions", "<folder>"},
                      {"report/conditions/condition.css", conditionStyleSheet()},
                      {"report/conditions/condition.js", std::string(conditionScript())},
                  },
                  treeOf(dir.root())),
              "")
        << junitPropertiesWord(where);
  }
}

// With --explain, index.html is the page of the one condition, whose plot
// rows and timeline the campaign freed once its condition page was written:
// they are read back from its copies, and a copy that names another
// condition leaves the report unwritten.
TEST(WriteReportIndex, WithExplainWritesTheConditionsPageFromItsCopies) {
  CampaignResults results = conditionsAt({0});
  results.explain = true;
  ConditionResult& condition = results.conditions[0];
  condition.hasPlot = true;
  condition.plot = {{0.0, 20.0, 80.0}, {50.0, 30.5, 85.0}, {100.0, 41.25, 90.0}};
  Timeline& timeline = condition.diagnostics->timeline;
  timeline.start = 0.0;
  timeline.end = 3.0;
  timeline.largestCut = 41.25;
  timeline.largestCutTime = 2.5;
  for (int k = 0; k < 3; ++k) {
    TimelineBucket bucket;
    bucket.hasCut = bucket.hasRef = true;
    bucket.cutMin = 20.0 + 7.0 * k;
    bucket.cutMax = 30.5 + 5.375 * k;
    bucket.refMin = bucket.refMax = 80.0 + 5.0 * k;
    bucket.inserted = k;
    timeline.buckets.push_back(bucket);
  }
  const std::string page = renderExplainPage(results, condition);
  CampaignResults freed = results;
  freed.conditions[0].plot.clear();
  freed.conditions[0].diagnostics->timeline.buckets.clear();
  const std::string diagnostics = renderDiagnosticsJson(*condition.diagnostics, {});
  const struct {
    const char* label;
    std::string copiesOf;  // the name the copies give
    bool written;
  } cases[] = {{"its own copies", "cond0", true}, {"another's copies", "cond7", false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string out = dir.path("report");
    std::string error;
    ASSERT_TRUE(writeReportCopy(out, plotCopyName(0),
                                plotCopyText(0, c.copiesOf, "0;20;80\n50;30.5;85\n100;41.25;90\n"),
                                error))
        << error;
    ASSERT_TRUE(writeReportCopy(out, diagnosticsCopyName(0),
                                diagnosticsCopyText(0, c.copiesOf, diagnostics), error))
        << error;
    EXPECT_EQ(writeReportIndex(out, freed, JunitProperties::systemOut, error), c.written)
        << c.label;
    if (c.written) {
      EXPECT_TRUE(testing_support::readFile(out + "/index.html") == page) << c.label;
    } else {
      EXPECT_EQ(error,
                out + "/plots/000000.csv.gz names position 0: cond7 instead of position 0: cond0")
          << c.label;
      EXPECT_FALSE(std::filesystem::exists(out + "/index.html")) << c.label;
    }
  }
}

// A plot copy says which condition it is of in a first line that stays one
// line whatever the name holds, and keeps the checker's bytes after it.
TEST(PlotCopyText, NamesTheConditionInAHeadingAndKeepsThePlotDataBytes) {
  const std::string data = "0.0;5.50;61.00\n\n50.0;20.25;90.00\n";
  const struct {
    std::string name;
    std::string heading;
  } cases[] = {
      {"cond 7", "# position 7: cond 7"},
      {"", "# position 7: "},
      {"two\nlines\r", "# position 7: two\\x0alines\\x0d"},
      {"caf\xe9 \\ caf\xc3\xa9", "# position 7: caf\\xe9 \\x5c caf\xc3\xa9"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(plotCopyHeading(7, c.name), c.heading) << c.name;
    const std::string text = plotCopyText(7, c.name, data);
    EXPECT_EQ(text, c.heading + "\n" + data) << c.name;
    // The heading is a comment to the reader of plot data, and to gnuplot.
    std::vector<PlotRow> rows;
    std::string read;
    ASSERT_TRUE(readPlotData(dir.write("copy.csv", text), rows, &read)) << c.name;
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[1].cut, 20.25) << c.name;
    EXPECT_EQ(read, text) << c.name;
  }
}

TEST(WriteReportFiles, PutsTheOldReportBackWhenAFileCannotBePutInPlace) {
  // A folder where the last file goes: its rename fails after every other
  // file of the report was put in place, and the report must not be left
  // half old and half new.
  ScratchDir dir;
  const std::string out = dir.path("report");
  std::string error;
  ASSERT_TRUE(
      writeReportFiles(out, conditionsAt({0}), {"old plot 0"}, {"old diagnostics 0"}, error))
      << error;
  std::filesystem::create_directories(out + "/diagnostics/000002.json.gz/inside");
  const auto before = treeOf(dir.root());
  EXPECT_FALSE(writeReportFiles(out, conditionsAt({0, 1, 2}), {"plot 0", "plot 1", "plot 2"},
                                {"diagnostics 0", "diagnostics 1", "diagnostics 2"}, error));
  EXPECT_EQ(error, out + "/diagnostics/000002.json.gz: Is a directory");
  EXPECT_EQ(treeChanges(before, treeOf(dir.root())), "");
}

}  // namespace
}  // namespace jbmcheck::campaign
