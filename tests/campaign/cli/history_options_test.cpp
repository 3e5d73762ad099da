// The history's options on the command line: what each accepted one sets
// and the mode, and the whole message of each refused one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "campaign/cli/options.h"

namespace jbmcheck::campaign {
namespace {

// Parses "jbmcheck-campaign" and `arguments`, split at blanks.
bool parse(const std::string& arguments, Options& options, std::string& error) {
  std::vector<std::string> words = {"jbmcheck-campaign"};
  std::string word;
  // Runs one step past the end so that the last word is pushed as well: for "--trend h.db" the
  // step at 12 adds "h.db". Several blanks in a row add nothing, so an empty argument cannot be
  // written this way.
  for (std::size_t at = 0; at <= arguments.size(); ++at) {
    if (at < arguments.size() && arguments[at] != ' ') {
      word += arguments[at];
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // The pointers lead into the strings of `words`, which must not grow or change from here on.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // Ends the array as main's argv ends; it is not part of the count passed below, which is
  // words.size().
  argv.push_back(nullptr);
  // Clears what an earlier parse may have left in the caller's object.
  options = Options{};
  return parseOptions(static_cast<int>(words.size()), argv.data(), options, error);
}

TEST(HistoryOptions, AcceptsTheseAndChoosesTheirMode) {
  // --history by itself leaves the mode to the rest of the line, so it goes with run, merge and
  // baseline, whereas --import and --trend bring their own. Repeated --build is accepted with
  // --import when there are as many as reports, here two of each. A label may have an empty value
  // (a=), and a drift of 0 is valid.
  const struct {
    const char* arguments;
    Mode mode;
  } cases[] = {
      {"--history h.db c.csv", Mode::run},
      {"--history h.db --build b1 c.csv", Mode::run},
      {"--history h.db --merge s0 s1", Mode::merge},
      {"--history h.db --baseline old c.csv", Mode::baseline},
      {"--history h.db --import r1 r2", Mode::import},
      {"--history h.db --build x --build y --import r1 r2", Mode::import},
      {"--trend h.db", Mode::trend},
      {"--trend h.db -o t --last 30 --label fpp=2 --label a=", Mode::trend},
      {"--trend postgresql://u@h/db --drift 1.5 --over 10", Mode::trend},
      {"--trend h.db --jico-drift 0 --over 3", Mode::trend},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    EXPECT_TRUE(parse(c.arguments, options, error)) << c.arguments << ": " << error;
    EXPECT_EQ(modeOf(options), c.mode) << c.arguments;
  }
  Options options;
  std::string error;
  // Asserted, because the checks below dereference driftMs, which needs a value.
  ASSERT_TRUE(parse("--trend h.db --last 5 --label a=b=c --drift 2 --over 4", options, error));
  EXPECT_EQ(options.last, 5u);
  // Guards the indexing that follows.
  ASSERT_EQ(options.labelFilters.size(), 1u);
  EXPECT_EQ(options.labelFilters[0].first, "a");
  // The split is at the first equals sign, so further ones belong to the value: a=b=c becomes "a"
  // and "b=c".
  EXPECT_EQ(options.labelFilters[0].second, "b=c");
  EXPECT_EQ(*options.driftMs, 2.0);
  EXPECT_EQ(options.over, 4u);
}

TEST(HistoryOptions, RefusesTheseWithTheirWholeMessage) {
  // Several rows are the near side of a limit accepted above: --last 0, a drift of -1, a label
  // without a name, and two builds for no import. --drift and --over are refused each without the
  // other, with one shared message.
  const struct {
    const char* arguments;
    const char* error;
  } cases[] = {
      {"--import r1", "--import goes with --history"},
      {"--history h.db --compare a b",
       "--history records a campaign, a merge or --baseline: not with --diagnose, --compare or "
       "--trend"},
      {"--history h.db --import --shard 0/2 r1",
       "--history --import goes without --merge, --explain, --baseline, --keep-going and --shard"},
      {"--history h.db --import", "--import needs the report folders to record"},
      {"--build b c.csv", "--build goes with --history"},
      {"--history h.db --build a --build b c.csv",
       "--build is given once, or with --import once per REPORT"},
      {"--history h.db --build a --import r1 r2",
       "--import takes --build once per REPORT, or none (each named by its folder)"},
      {"--trend h.db --merge s0",
       "--trend goes without --merge, --explain, --diagnose, --compare, --baseline, "
       "--keep-going, --strict and --shard"},
      {"--trend h.db c.csv", "--trend takes no operand"},
      {"--last 3 c.csv", "--last, --label, --drift, --jico-drift and --over go with --trend"},
      {"--trend h.db --drift 3",
       "--drift and --jico-drift need --over N, and --over needs one of them"},
      {"--trend h.db --over 3",
       "--drift and --jico-drift need --over N, and --over needs one of them"},
      {"--trend h.db --last 0", "--last takes a whole number of builds of 1 or more, not '0'"},
      {"--trend h.db --label =x", "--label takes NAME=VALUE, not '=x'"},
      {"--trend h.db --drift -1 --over 2", "--drift takes ms of 0 or more, not '-1'"},
      {"--trend h.db --jico-drift x --over 2",
       "--jico-drift takes percentage points of 0 or more, not 'x'"},
      {"--history '' c.csv", "--history needs a store: a file or a postgresql:// URI"},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    std::string arguments = c.arguments;
    // An empty argument, as the shell gives ''.
    if (arguments.find("''") != std::string::npos) {
      // Built by hand, since parse drops empty words.
      const char* argv[] = {"jbmcheck-campaign", "--history", "", "c.csv", nullptr};
      // The 4 leaves out the closing null. The cast is there to fit the parameter type: the
      // pointers in this local array may be moved, but the literals they lead to must not be
      // written.
      EXPECT_FALSE(parseOptions(4, const_cast<char**>(argv), options, error));
    } else {
      EXPECT_FALSE(parse(arguments, options, error)) << arguments;
    }
    // Compared whole, so rewording a message means changing its row here.
    EXPECT_EQ(error, c.error) << arguments;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
