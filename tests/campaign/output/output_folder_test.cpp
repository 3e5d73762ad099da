/*
 * Exercises how a campaign's output folder is claimed, filled, swapped in and released, on real
 * files in scratch folders. Most tests build a tree, snapshot it with treeOf, act, and compare a
 * second snapshot with treeChanges, so an unexpected leftover or loss fails as well as a wrong
 * result. The calls go in one order: open checks and locks the folder and makes the new report
 * beside it, the test writes into newReport, and putInPlace swaps it in. Destroying an
 * OutputFolder releases the lock and drops a report not put in place, which is why many tests hold
 * it in an inner block.
 */
#include "campaign/output/output_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "campaign/output/report_files.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;
using testing_support::treeChanges;
using testing_support::treeOf;

using Tree = std::map<std::string, std::string>;

// A campaign's report as treeOf gives it: `plots` plot copies and one
// diagnostics copy each, and `tag` in every file.
Tree reportTree(const std::string& folder, int plots, const std::string& tag) {
  // The marker is empty here whatever the tag is, so a tree written by writeReport and one
  // expected after a replacement agree on it. The two folders of copies are listed even when plots
  // is 0.
  Tree tree = {{folder, "<folder>"},
               {folder + "/plots", "<folder>"},
               {folder + "/diagnostics", "<folder>"},
               {folder + "/" + kReportMarkerName, ""}};
  for (const char* name : kReportFileNames) tree[folder + "/" + name] = tag;
  // Positions count from 0, so plots = 2 gives the copies of positions 0 and 1. A later report
  // with fewer plots therefore lacks the higher names, which shows whether old copies were left
  // behind.
  for (int k = 0; k < plots; ++k) {
    tree[folder + "/" + plotCopyName(static_cast<std::size_t>(k))] = tag;
    tree[folder + "/" + diagnosticsCopyName(static_cast<std::size_t>(k))] = tag;
  }
  return tree;
}

// Takes the folder relative to the scratch folder, not as a full path, and overwrites files
// already there, the marker included. A tag must not be "<folder>", since that content is what
// tells a folder from a file.
void writeReport(const ScratchDir& dir, const std::string& folder, int plots,
                 const std::string& tag) {
  // In the map's order a folder comes before what it holds.
  for (const auto& [name, content] : reportTree(folder, plots, tag)) {
    if (content == "<folder>") {
      std::filesystem::create_directories(dir.path(name));
    } else {
      dir.write(name, content);
    }
  }
}

// A comparison's folder, as the comparison's writer names it.
constexpr const char* kComparisonNames[] = {"comparison.csv", "index.html", "pairs"};
// The two phrases are what the refusal messages are built from: "files that are not a
// comparison's" and "replaces them with the comparison". A comparison is checked by the same open
// as a report, with this list of names in place of the report's.
constexpr OutputContents kComparison{"a comparison's", "comparison", kComparisonNames, {}};

// One row of the refusal table. The two members with defaults stand last because rows are filled
// by position: a row that needs other contents has to spell out "out" first.
struct RefusedFolder {
  const char* label;
  // Runs once the case has its own empty scratch folder, so paths are asked of the ScratchDir
  // passed in and not fixed in the table.
  std::function<void(const ScratchDir&)> make;  // makes "out" and what is around it
  std::vector<std::string> inputs;              // relative to the scratch folder
  std::string reason;  // after "output folder OUT: ", '@' for the scratch folder
  const char* out = "out";
  const OutputContents* contents = &kReportContents;
};

// A refusal has to name the exact reason and change nothing on disk, neither in the folder nor
// around it. Where a folder has more than one fault, the expected reason also fixes which check
// wins.
TEST(OutputFolder, RefusesAFolderItCannotReplaceAndLeavesEverythingAsItWas) {
  // The name is relative to the output folder and includes the subfolder, as in 'plots/notes.txt',
  // so the user can find the file that blocks the campaign.
  const auto foreign = [](const std::string& name) {
    return "it holds files that are not a campaign's report ('" + name +
           "'); --force replaces them with the report, deleting them";
  };
  const std::string holds =
      "it holds an input of the campaign, which the new report would replace: ";
  const std::vector<RefusedFolder> cases = {
      {"a file", [](const ScratchDir& d) { d.write("out", "x"); }, {}, "not a folder"},
      {"a symlink to a file",
       [](const ScratchDir& d) {
         // The link's target is relative, so it resolves from the folder that holds the link, here
         // the scratch folder. Being a link to something that exists, it gets the same reason as a
         // plain file and not the one for a dangling link.
         d.write("file", "x");
         std::filesystem::create_symlink("file", d.path("out"));
       },
       {},
       "not a folder"},
      {"a symlink to nothing",
       [](const ScratchDir& d) { std::filesystem::create_symlink("nowhere", d.path("out")); },
       {},
       "a symlink to nothing"},
      {"below a file",
       [](const ScratchDir& d) { d.write("file", "x"); },
       {},
       "cannot make it: Not a directory",
       "file/out"},
      {"a web site",
       [](const ScratchDir& d) {
         // index.html is also a name a report uses, so style.css is the one that must be reported.
         std::filesystem::create_directories(d.path("out"));
         d.write("out/index.html", "<p>home</p>");
         d.write("out/style.css", "p {}");
       },
       {},
       foreign("style.css")},
      {"a page alone, without the report's other files",
       [](const ScratchDir& d) {
         // Here the one file has a name of the report's, yet that is not enough to take the folder
         // for a report: a lone index.html could be anyone's home page.
         std::filesystem::create_directories(d.path("out"));
         d.write("out/index.html", "<p>home</p>");
       },
       {},
       foreign("index.html")},
      {"a report with a file put beside it",
       [](const ScratchDir& d) {
         // The marker and a complete report do not excuse an extra file at the top, because the
         // whole folder is replaced and README would go with it.
         writeReport(d, "out", 1, "old");
         d.write("out/README", "notes");
       },
       {},
       foreign("README")},
      {"a conditions file named like the results",
       [](const ScratchDir& d) {
         // The input has the very name the report would write, so the name alone would not give it
         // away. The reason must be the input, not the incomplete report.
         std::filesystem::create_directories(d.path("out"));
         d.write("out/results.csv", "name,profile");
       },
       {"out/results.csv"},
       holds + "@/out/results.csv"},
      {"an input in a folder below it",
       [](const ScratchDir& d) {
         // The first input lies outside the folder and the second inside, so a check that stopped
         // at the first would pass this wrongly. jbm.txt is also foreign to plots/, and the input
         // reason is expected to win.
         writeReport(d, "out", 1, "old");
         d.write("out/plots/jbm.txt", "1 2 3");
       },
       {"in.txt", "out/plots/jbm.txt"},
       holds + "@/out/plots/jbm.txt"},
      {"an input reached through a symlink",
       [](const ScratchDir& d) {
         // The link lies outside the folder and only its target is inside, so comparing the paths
         // as text would miss it. The message names the link, which is the path the user gave.
         writeReport(d, "out", 1, "old");
         std::filesystem::create_symlink("out/results.json", d.path("link.csv"));
       },
       {"link.csv"},
       holds + "@/link.csv"},
      {"a shard's folder it would merge",
       [](const ScratchDir& d) { writeReport(d, "out", 1, "old"); },
       {"out"},
       holds + "@/out"},
      // Below its top: what a report's folders of copies hold was not looked
      // at, and a file put there by hand went with the folder.
      {"a file put into plots/",
       [](const ScratchDir& d) {
         writeReport(d, "out", 2, "old");
         d.write("out/plots/notes.txt", "mine");
       },
       {},
       foreign("plots/notes.txt")},
      {"a page put into conditions/",
       [](const ScratchDir& d) {
         // 000000.html is a proper page name and is accepted; only summary.html may be reported.
         // writeReport does not make conditions/, hence the extra folder.
         writeReport(d, "out", 1, "old");
         std::filesystem::create_directories(d.path("out/conditions"));
         d.write("out/conditions/000000.html", "<p>page</p>");
         d.write("out/conditions/summary.html", "<p>mine</p>");
       },
       {},
       foreign("conditions/summary.html")},
      {"the condition pages' style put into plots/",
       [](const ScratchDir& d) {
         // The same name is accepted in conditions/ by the next test, so the allowed names belong
         // to each subfolder and are not one list for all of them.
         writeReport(d, "out", 1, "old");
         d.write("out/plots/condition.css", "p {}");
       },
       {},
       foreign("plots/condition.css")},
      {"a folder put into diagnostics/",
       [](const ScratchDir& d) {
         // The name would be right for a file, so the kind of entry has to be checked as well. The
         // folder itself is named in the reason, not the file kept inside it.
         writeReport(d, "out", 1, "old");
         std::filesystem::create_directories(d.path("out/diagnostics/000001.json"));
         d.write("out/diagnostics/000001.json/kept", "mine");
       },
       {},
       foreign("diagnostics/000001.json")},
      {"a copy's name of too few digits",
       [](const ScratchDir& d) {
         // Five digits, where a copy's number is padded to six. The lower limit matters, while
         // more digits are fine: 1000000.html is accepted in the next test.
         writeReport(d, "out", 1, "old");
         d.write("out/plots/00001.csv", "mine");
       },
       {},
       foreign("plots/00001.csv")},
      {"a folder of a file's name",
       [](const ScratchDir& d) {
         writeReport(d, "out", 1, "old");
         std::filesystem::create_directories(d.path("out/results.xml"));
         d.write("out/results.xml/data", "mine");
       },
       {},
       foreign("results.xml")},
      {"a file put into a comparison's pairs/",
       [](const ScratchDir& d) {
         std::filesystem::create_directories(d.path("out/pairs"));
         d.write("out/index.html", "<p>comparison</p>");
         d.write("out/pairs/000000.html", "<p>pair</p>");
         d.write("out/pairs/notes.txt", "mine");
       },
       {},
       "it holds files that are not a comparison's ('pairs/notes.txt'); --force replaces them "
       "with the comparison, deleting them",
       "out",
       &kComparison},
      {"a planted marker symlink",
       [](const ScratchDir& d) {
         // From inside out/ the target leads to the empty file beside it. Following the link would
         // lock or write a file outside the folder, so the marker must be refused as a link even
         // though its target is a regular file.
         std::filesystem::create_directories(d.path("out"));
         d.write("elsewhere", "");
         std::filesystem::create_symlink("../elsewhere",
                                         d.path(std::string("out/") + kReportMarkerName));
       },
       {},
       std::string("its ") + kReportMarkerName + " is not a file"},
  };
  for (const RefusedFolder& c : cases) {
    ScratchDir dir;
    c.make(dir);
    const std::string out = dir.path(c.out);
    std::vector<std::string> inputs;
    // The table holds relative names because the scratch folder's path is not known until the case
    // runs.
    for (const std::string& input : c.inputs) inputs.push_back(dir.path(input));
    const auto before = treeOf(dir.root());
    std::string error;
    {
      // The block ends before the second snapshot, so what the destructor does after a failed open
      // is compared too.
      OutputFolder folder;
      EXPECT_FALSE(folder.open(out, false, inputs, error, *c.contents)) << c.label;
    }
    // Replaces the first '@' only, which is enough as no row has two: "@/link.csv" becomes the
    // scratch folder's path followed by "/link.csv".
    std::string reason = c.reason;
    const std::size_t at = reason.find('@');
    if (at != std::string::npos) reason.replace(at, 1, dir.root().string());
    EXPECT_EQ(error, "output folder " + out + ": " + reason) << c.label;
    EXPECT_EQ(treeChanges(before, treeOf(dir.root())), "") << c.label;
  }
}

// Opens each folder and lets it go without putInPlace, so every case checks two things: that open
// accepts the folder, and that giving up restores what was there.
TEST(OutputFolder, TakesAMissingAnEmptyOrAReportFolderAndWithForceAnyFolder) {
  struct Taken {
    const char* label;
    std::function<void(const ScratchDir&)> make;
    bool force;
    const char* out = "out";
  };
  const std::vector<Taken> cases = {
      {"missing, with the folder above it", [](const ScratchDir&) {}, false, "above/out"},
      {"empty", [](const ScratchDir& d) { std::filesystem::create_directories(d.path("out")); },
       false},
      {"a report", [](const ScratchDir& d) { writeReport(d, "out", 2, "old"); }, false},
      {"a report with the temporaries of a run killed while it wrote",
       [](const ScratchDir& d) {
         // A temporary is recognised by its prefix, whatever follows it. Without this a killed run
         // would make its own folder unusable except with --force.
         writeReport(d, "out", 2, "old");
         d.write(std::string("out/") + kReportTemporaryPrefix + "a1B2c3", "half");
       },
       false},
      {"a report with its pages, and the temporaries in its folders of copies",
       [](const ScratchDir& d) {
         // Position 1000000 needs seven digits, so six is the least width and not a fixed one. The
         // temporary lies in plots/ to show that the prefix counts below the top too.
         writeReport(d, "out", 2, "old");
         std::filesystem::create_directories(d.path("out/conditions"));
         d.write("out/conditions/000000.html", "<p>page</p>");
         d.write("out/conditions/1000000.html", "<p>page</p>");
         d.write(std::string("out/plots/") + kReportTemporaryPrefix + "a1B2c3", "half");
       },
       false},
      {"a report with the style and script its condition pages share",
       [](const ScratchDir& d) {
         writeReport(d, "out", 1, "old");
         std::filesystem::create_directories(d.path("out/conditions"));
         d.write("out/conditions/000000.html", "<p>page</p>");
         d.write("out/conditions/condition.css", "p {}");
         d.write("out/conditions/condition.js", "");
       },
       false},
      {"a report whose folder of copies is a symlink, which goes alone",
       [](const ScratchDir& d) {
         // The real plots/ must go first so that the link can take its name. Behind the link is a
         // notes.txt that would be refused in a real plots/; it does not count because replacing
         // the report removes the link and not what it leads to.
         writeReport(d, "out", 1, "old");
         std::filesystem::remove_all(d.path("out/plots"));
         std::filesystem::create_directories(d.path("elsewhere"));
         d.write("elsewhere/notes.txt", "mine");
         std::filesystem::create_symlink("../elsewhere", d.path("out/plots"));
       },
       false},
      {"a report of an earlier version, without the marker",
       [](const ScratchDir& d) {
         writeReport(d, "out", 2, "old");
         std::filesystem::remove(d.path(std::string("out/") + kReportMarkerName));
       },
       false},
      {"a report of a version before its copies were compressed",
       [](const ScratchDir& d) {
         // With plots = 0 the two folders exist but are empty, so the uncompressed names written
         // next are the only copies there.
         writeReport(d, "out", 0, "old");
         d.write("out/plots/000000.csv", "# position 0: c\n");
         d.write("out/diagnostics/000000.json", "{}");
       },
       false},
      {"a web site, with --force",
       [](const ScratchDir& d) {
         // The same files as the web site refused in the previous test, so force is what makes the
         // difference.
         std::filesystem::create_directories(d.path("out"));
         d.write("out/index.html", "<p>home</p>");
         d.write("out/style.css", "p {}");
       },
       true},
  };
  for (const Taken& c : cases) {
    ScratchDir dir;
    c.make(dir);
    const auto before = treeOf(dir.root());
    const std::string out = dir.path(c.out);
    std::string error;
    {
      OutputFolder folder;
      // No case creates in.txt, so an input that is outside the folder and does not exist is no
      // reason to refuse. A failed ASSERT leaves the whole test, and later cases do not run.
      ASSERT_TRUE(folder.open(out, c.force, {dir.path("in.txt")}, error)) << c.label << error;
      // The new report's folder is beside the folder, on its file system,
      // named after it, and holds its marker alone, which gives the new
      // report's id.
      const std::string name = std::filesystem::path(folder.newReport()).filename().string();
      EXPECT_EQ(std::filesystem::path(folder.newReport()).parent_path(),
                std::filesystem::path(out).parent_path())
          << c.label;
      EXPECT_EQ(name.rfind(".out.jbmcheck-campaign-", 0), 0u) << c.label << name;
      EXPECT_EQ(folder.reportId().size(), 32u) << c.label;
      EXPECT_EQ(folder.reportId().find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(
          treeChanges({{kReportMarkerName, folder.reportId() + "\n"}}, treeOf(folder.newReport())),
          "")
          << c.label;
    }
    // No report put in place: the folder is as it was, without a marker it
    // did not have, or gone when it was made (the folder above it stays),
    // and nothing is left beside it.
    auto expected = before;
    // Only the missing case uses another path. There open had to make "above", which stays, while
    // "above/out" must be gone again.
    if (std::string(c.out) != "out") expected["above"] = "<folder>";
    EXPECT_EQ(treeChanges(expected, treeOf(dir.root())), "") << c.label;
  }
}

TEST(OutputFolder, ReplacesTheFolderAsAWholeWithItsPermissions) {
  // An earlier, larger campaign's copies must not stay, nor a planted
  // symlink send the new copies into another folder.
  ScratchDir dir;
  writeReport(dir, "out", 3, "old");
  std::filesystem::remove_all(dir.path("out/plots"));
  std::filesystem::create_directories(dir.path("elsewhere"));
  // The old report now reaches elsewhere through plots. Writing the new copies into the existing
  // folder would put them there, which building a separate folder avoids.
  std::filesystem::create_symlink("../elsewhere", dir.path("out/plots"));
  chmod(dir.path("out").c_str(), 0750);
  const auto old = treeOf(dir.root());
  std::string error;
  OutputFolder folder;
  ASSERT_TRUE(folder.open(dir.path("out"), false, {}, error)) << error;
  // newReport gives a full path while writeReport wants one relative to the scratch folder. This
  // also empties the marker that held the report's id, which is why the final tree expects an
  // empty one.
  writeReport(dir, std::filesystem::relative(folder.newReport(), dir.root()).string(), 1, "new");
  // Until it is put in place a reader sees the old report alone.
  auto oldWithNew = treeOf(dir.root());
  for (const auto& [name, content] : treeOf(folder.newReport())) {
    // treeOf gives names relative to the folder it was asked for, so each gets the new folder's
    // name in front to match its key in the larger tree. The folder itself is not among them and
    // is erased separately below.
    oldWithNew.erase(std::filesystem::relative(folder.newReport(), dir.root()).string() + "/" +
                     name);
  }
  oldWithNew.erase(std::filesystem::relative(folder.newReport(), dir.root()).string());
  EXPECT_EQ(treeChanges(old, oldWithNew), "");

  ASSERT_TRUE(folder.putInPlace(error)) << error;
  // The old report had three copies of each kind and the new one has one, so copies 1 and 2 must
  // be gone. The folder elsewhere is expected to remain, still empty.
  Tree expected = reportTree("out", 1, "new");
  expected["elsewhere"] = "<folder>";
  EXPECT_EQ(treeChanges(expected, treeOf(dir.root())), "");
  struct stat replaced {};
  ASSERT_EQ(stat(dir.path("out").c_str(), &replaced), 0);
  // The mask drops the file type and keeps the permission and special bits: 040750 & 07777 is
  // 0750.
  EXPECT_EQ(replaced.st_mode & 07777, 0750u);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path("out/plots")));
}

TEST(OutputFolder, LocksTheFolderUntilItIsClosedAlsoAcrossTheReplacement) {
  ScratchDir dir;
  std::string error;
  // Held by pointer so that it can be destroyed in the middle of the test, while the others are
  // tried before and after.
  auto first = std::make_unique<OutputFolder>();
  ASSERT_TRUE(first->open(dir.path("out"), false, {}, error)) << error;
  const std::string refused =
      "output folder " + dir.path("out") + ": another campaign is writing into it";
  {
    // Both holders are in one process, so the lock has to work between separate opens of the
    // marker. One owned by the process would let the second through.
    OutputFolder second;
    EXPECT_FALSE(second.open(dir.path("out"), false, {}, error));
    EXPECT_EQ(error, refused);
  }
  // The folder in place is the new report now, its marker locked too.
  ASSERT_TRUE(first->putInPlace(error)) << error;
  {
    OutputFolder second;
    EXPECT_FALSE(second.open(dir.path("out"), false, {}, error));
    EXPECT_EQ(error, refused);
  }
  // Destroying the holder is what frees the folder. The report put in place stays, and the third
  // open takes it as an existing report.
  first.reset();
  OutputFolder third;
  EXPECT_TRUE(third.open(dir.path("out"), false, {}, error)) << error;
}

TEST(OutputFolder, RemovesWhatAKilledCampaignLeftBesideTheFolderButNotWhatOneUses) {
  ScratchDir dir;
  writeReport(dir, "out", 1, "old");
  // Killed before it made the new report's marker; after it made it; and one
  // that still runs (its marker locked). A folder of another output folder's
  // name and one merely alike are not the campaign's.
  std::filesystem::create_directories(dir.path(".out.jbmcheck-campaign-AAAAAA"));
  // Its marker exists but no one holds a lock on it, which is how a dead campaign is told from the
  // running one below.
  writeReport(dir, ".out.jbmcheck-campaign-BBBBBB", 2, "new, killed");
  writeReport(dir, ".out.jbmcheck-campaign-CCCCCC", 2, "running");
  writeReport(dir, ".other.jbmcheck-campaign-DDDDDD", 2, "another folder's");
  // Seven characters follow the prefix instead of six, so the name does not fit although the
  // folder has a marker.
  writeReport(dir, ".out.jbmcheck-campaign-EEEEEEE", 2, "alike");
  // Named like what a campaign leaves, but without its marker: someone's,
  // which went with its files.
  std::filesystem::create_directories(dir.path(".out.jbmcheck-campaign-backup"));
  // "backup" happens to have six letters, so this name fits the pattern as well as AAAAAA does.
  // What saves it is that it has files and no marker, while AAAAAA is empty.
  dir.write(".out.jbmcheck-campaign-backup/notes.txt", "mine");
  writeReport(dir, ".out.jbmcheck-campaign-FFFFFF", 1, "a copy of mine");
  std::filesystem::remove(
      dir.path(std::string(".out.jbmcheck-campaign-FFFFFF/") + kReportMarkerName));
  // The old report a campaign killed between its two renames set aside, with
  // a report in the folder again: stale too.
  writeReport(dir, ".out.jbmcheck-campaign-backup-GGGGGG", 1, "set aside");
  const std::string running = dir.path(".out.jbmcheck-campaign-CCCCCC/") + kReportMarkerName;
  const int fd = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Stands in for the running campaign. flock takes an exclusive lock on a descriptor opened for
  // reading, and the lock lasts until close, so the descriptor stays open until the OutputFolder
  // is gone.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const auto before = treeOf(dir.root());
  std::string error;
  {
    OutputFolder folder;
    // Opening alone does the cleaning; no report is put in place, so out itself must come through
    // unchanged.
    ASSERT_TRUE(folder.open(dir.path("out"), false, {}, error)) << error;
  }
  close(fd);
  auto expected = before;
  // A prefix match drops the folder together with all it holds. The loop walks one map and erases
  // from the other, so its iterators stay valid.
  for (const auto& [name, content] : before) {
    if (name.rfind(".out.jbmcheck-campaign-AAAAAA", 0) == 0 ||
        name.rfind(".out.jbmcheck-campaign-BBBBBB", 0) == 0 ||
        name.rfind(".out.jbmcheck-campaign-backup-GGGGGG", 0) == 0) {
      expected.erase(name);
    }
  }
  EXPECT_EQ(treeChanges(expected, treeOf(dir.root())), "");
}

// The folder out is never created here, so open has to choose between putting a backup back and
// starting fresh. The backup goes back only if it has a marker and no one holds it.
TEST(OutputFolder, PutsBackTheOldReportAKilledCampaignSetAsideWhenTheFolderIsMissing) {
  // Without the exchange of two folders, a campaign killed between its two
  // renames left the folder missing, and the next one removed both reports.
  struct Case {
    const char* label;
    bool marked;  // the backup has its marker
    bool locked;  // its campaign still runs, between its two renames
    bool restored;
  };
  const Case cases[] = {
      {"left by a killed campaign", true, false, true},
      {"of a campaign between its two renames", true, true, false},
      {"without the marker, no campaign's", false, false, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string backup = ".out.jbmcheck-campaign-backup-AAAAAA";
    writeReport(dir, backup, 2, "old");
    writeReport(dir, ".out.jbmcheck-campaign-BBBBBB", 1, "new, killed");
    const std::string marker = dir.path(backup + "/") + kReportMarkerName;
    if (!c.marked) std::filesystem::remove(marker);
    // Without a marker there is nothing to lock, so the backup folder is opened instead, just to
    // have a valid descriptor for the common check and close.
    const int fd = ::open(c.marked ? marker.c_str() : dir.path(backup).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    if (c.locked) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }
    const auto before = treeOf(dir.root());
    std::string error;
    {
      OutputFolder folder;
      // open succeeds in all three cases. A backup that may not be touched does not block the
      // campaign; it just starts with a new folder.
      ASSERT_TRUE(folder.open(dir.path("out"), false, {}, error)) << c.label << error;
      EXPECT_EQ(folder.restoredWarning().empty(), !c.restored) << c.label;
      if (c.restored) {
        EXPECT_EQ(folder.restoredWarning(),
                  "output folder " + dir.path("out") +
                      " was missing: the old report that a campaign killed while it replaced "
                      "the folder set aside (" +
                      backup + ") was put back first");
      }
    }
    close(fd);
    // Restored, it is the folder; otherwise it stays where it is. The killed
    // campaign's new report, whose marker no one holds, is removed.
    Tree expected;
    for (const auto& [name, content] : before) {
      if (name.rfind(".out.jbmcheck-campaign-BBBBBB", 0) == 0) continue;
      if (c.restored && name.rfind(backup, 0) == 0) {
        // Cuts the backup's name off and puts "out" in its place: the backup's "/plots" entry
        // becomes "out/plots", and the backup folder itself, with nothing left after the cut,
        // becomes "out".
        expected["out" + name.substr(backup.size())] = content;
      } else {
        expected[name] = content;
      }
    }
    EXPECT_EQ(treeChanges(expected, treeOf(dir.root())), "") << c.label;
  }
}

TEST(OutputFolder, GivesTheNewReportTheOwnerAndGroupOfTheFolderItReplaces) {
  // Run as root into a folder of another user's, the report was root's, and
  // its owner could no longer remove what was in it.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a folder another user";
  ScratchDir dir;
  writeReport(dir, "out", 1, "old");
  // Owner and group are different numbers, so mixing them up would show.
  constexpr uid_t kOwner = 65534;
  constexpr gid_t kGroup = 65533;
  ASSERT_EQ(chown(dir.path("out").c_str(), kOwner, kGroup), 0);
  std::string error;
  OutputFolder folder;
  ASSERT_TRUE(folder.open(dir.path("out"), false, {}, error)) << error;
  writeReport(dir, std::filesystem::relative(folder.newReport(), dir.root()).string(), 2, "new");
  // The files were written by root after open, so the owner has to be handed over for the finished
  // tree. The names below cover the folder, a file in it, a subfolder and a copy that the old
  // report did not have.
  ASSERT_TRUE(folder.putInPlace(error)) << error;
  for (const std::string& name : {std::string("out"), std::string("out/results.csv"),
                                  std::string("out/plots"), "out/" + plotCopyName(1)}) {
    struct stat found {};
    ASSERT_EQ(lstat(dir.path(name).c_str(), &found), 0) << name;
    EXPECT_EQ(found.st_uid, kOwner) << name;
    EXPECT_EQ(found.st_gid, kGroup) << name;
  }
}

// Passes made-up stat results, so the rule is checked for several users without root and without
// real folders. The second and fifth rows differ in the sticky bit alone, and that turns allowed
// into refused.
TEST(RenameAllowed, InAStickyFolderOnlyToAnOwnerOfTheFolderOrOfTheStickyFolder) {
  struct Case {
    mode_t parentMode;
    uid_t parentOwner;
    uid_t folderOwner;
    uid_t user;
    bool mayRenameAny;
    bool allowed;
  };
  const Case cases[] = {
      {0755, 1000, 1000, 1000, false, true},    // not sticky
      {0777, 0, 2000, 1000, false, true},       // not sticky, another's folder
      {01777, 0, 1000, 1000, false, true},      // /tmp, the user's folder
      {01777, 1000, 2000, 1000, false, true},   // the user's sticky folder
      {01777, 0, 2000, 1000, false, false},     // /tmp, another's folder
      {01777, 0, 2000, 1000, true, true},       // with CAP_FOWNER
      {01777, 3000, 2000, 1000, false, false},  // neither is the user's
  };
  for (const Case& c : cases) {
    struct stat parent {};
    struct stat folder {};
    parent.st_mode = S_IFDIR | c.parentMode;
    parent.st_uid = c.parentOwner;
    // The folder's own mode is open to everyone in each case, so a refusal can come only from the
    // sticky bit and the owners.
    folder.st_mode = S_IFDIR | 0777;
    folder.st_uid = c.folderOwner;
    std::string reason;
    EXPECT_EQ(renameAllowed(parent, folder, c.user, c.mayRenameAny, reason), c.allowed)
        << std::oct << c.parentMode << std::dec << " " << c.parentOwner << " " << c.folderOwner;
    // A reason is given exactly when the rename is refused, so a caller can show it without
    // another check.
    EXPECT_EQ(reason.empty(), c.allowed);
  }
}

TEST(ReportReadLock, RefusesACampaignIntoTheReportItReadsAndIsRefusedWhileOneWrites) {
  ScratchDir dir;
  writeReport(dir, "out", 1, "old");
  std::string error;
  {
    // Readers share the lock with each other but keep a writer out, who gets the usual message
    // although the holder only reads. The block's end releases both readers, which the open after
    // it depends on.
    ReportReadLock reading;
    ASSERT_TRUE(reading.lock(dir.path("out"), error)) << error;
    ReportReadLock second;  // two comparisons read alike
    ASSERT_TRUE(second.lock(dir.path("out"), error)) << error;
    OutputFolder folder;
    EXPECT_FALSE(folder.open(dir.path("out"), false, {}, error));
    EXPECT_EQ(error, "output folder " + dir.path("out") + ": another campaign is writing into it");
  }
  OutputFolder folder;
  ASSERT_TRUE(folder.open(dir.path("out"), false, {}, error)) << error;
  ReportReadLock reading;
  EXPECT_FALSE(reading.lock(dir.path("out"), error));
  EXPECT_EQ(error, "a campaign or merge is writing into it");
  // A report without the marker, of an earlier version, is read unlocked.
  writeReport(dir, "old", 1, "old");
  std::filesystem::remove(dir.path(std::string("old/") + kReportMarkerName));
  // The same object is used again after its failed lock, while the campaign still holds out. With
  // no marker there is nothing to lock, and that counts as success.
  EXPECT_TRUE(reading.lock(dir.path("old"), error)) << error;
}

}  // namespace
}  // namespace jbmcheck::campaign
