// The command line, case by case: what each accepted one sets, and the whole
// message of each refused one. The cases run one after another in one
// process, as getopt's state would leak from one parse into the next.
#include "campaign/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// The outcome of one parse, returned by value: each case starts from default Options and an empty
// error, and nothing carries over from the case before.
struct Parsed {
  bool accepted = false;
  Options options;
  std::string error;
};

// Parses "jbmcheck-campaign" and `arguments` (split at blanks; "''" is an
// empty argument).
Parsed parse(const std::string& arguments) {
  // The program's name takes the place of argv[0], and it shows up again as the first word of the
  // recorded command line.
  std::vector<std::string> words = {"jbmcheck-campaign"};
  std::string word;
  // Goes one step beyond the last character, where the final word is pushed. An empty string takes
  // that single step and pushes nothing, which leaves the program's name alone: the first refused
  // case below.
  for (std::size_t at = 0; at <= arguments.size(); ++at) {
    if (at < arguments.size() && arguments[at] != ' ') {
      word += arguments[at];
      continue;
    }
    // The emptiness test comes before the translation, so a run of blanks adds no argument while a
    // written '' adds an empty one. "-o '' c.csv" becomes the program's name, "-o", "" and
    // "c.csv".
    if (!word.empty()) words.push_back(word == "''" ? "" : word);
    word.clear();
  }
  // Filled after `words` is complete, because pushing another string could move the ones already
  // pointed at. `words` also has to outlive the call below.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // argv ends in a null pointer that argc does not count.
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.accepted =
      parseOptions(static_cast<int>(words.size()), argv.data(), parsed.options, parsed.error);
  return parsed;
}

// The fields of `o` that differ from the defaults, in the order of Options.
std::string describe(const Options& o) {
  // Comparing with a default object keeps the expected texts short and free of the default values
  // themselves. A field that is not looked at below goes unchecked in the table of accepted lines,
  // so a new option needs its own line here.
  const Options d;
  std::string text;
  // Puts a blank before each field but the first, so the text has none at either end.
  const auto put = [&text](const std::string& field) { text += (text.empty() ? "" : " ") + field; };
  if (o.output != d.output) put("output=" + o.output);
  // Separate from the value above: it still shows when the folder given happens to equal the
  // default.
  if (o.outputGiven) put("outputGiven");
  if (o.jobs != d.jobs) put("jobs=" + std::to_string(o.jobs));
  if (o.checker != d.checker) put("checker=" + o.checker);
  if (o.timeoutSeconds != d.timeoutSeconds) put("timeout=" + std::to_string(o.timeoutSeconds));
  // The count decides whether the shard is shown. "0/1" leaves no trace since one shard is the
  // default, and "007/8" shows as 7/8 because the index is printed as a number.
  if (o.shardCount != d.shardCount) {
    put("shard=" + std::to_string(o.shardIndex) + "/" + std::to_string(o.shardCount));
  }
  if (o.merge) put("merge");
  if (o.allowPartial) put("allowPartial");
  if (o.explain) put("explain");
  if (o.diagnose) put("diagnose");
  if (o.noDiagnostics) put("noDiagnostics");
  if (o.force) put("force");
  if (o.strict) put("strict");
  // Kinds appear in the order in which the container holds them, which the case with two
  // --allow-note options fixes as the order given.
  for (const NoteKind kind : o.allowedNotes) put(std::string("allow=") + noteKindWord(kind));
  if (o.keepGoing) put("keepGoing");
  if (o.compare) put("compare");
  if (!o.baseline.empty()) put("baseline=" + o.baseline);
  // Tests whether a tolerance was given, not whether it is above 0. A tolerance of 0 therefore
  // shows as "reserve=0.000000" and can be told from none at all.
  if (o.tolerances.reserveMs) put("reserve=" + std::to_string(*o.tolerances.reserveMs));
  if (o.tolerances.jicoRatePoints) put("jico=" + std::to_string(*o.tolerances.jicoRatePoints));
  // system-out is the default and leaves no trace. That is how the case with both layouts shows
  // that the later option wins.
  if (o.junitProperties != d.junitProperties) {
    put(std::string("junit=") + junitPropertiesWord(o.junitProperties));
  }
  if (o.help) put("help");
  if (o.version) put("version");
  // The brackets set operands apart from fields: an operand called strict would read "[strict]",
  // and an empty one "[]".
  for (const std::string& operand : o.operands) put("[" + operand + "]");
  return text;
}

TEST(ParseOptions, AcceptsTheseCommandLines) {
  // to_string writes six decimals, so a timeout of 1e-9 reads 0.000000 although it is above 0 and
  // accepted. The largest job count is the highest 64-bit unsigned value; one more is refused in
  // the next test. After "--" words that begin with a dash are operands, which lets --explain take
  // a profile named -p. --help ends the reading where it stands, so combinations refused
  // elsewhere, such as --merge with --explain, pass in front of it.
  const struct {
    const char* arguments;
    const char* options;
  } cases[] = {
      {"c.csv", "[c.csv]"},
      {"-", "[-]"},
      {"-o out -j 3 --checker ./jb --timeout 0.5 c.csv",
       "output=out outputGiven jobs=3 checker=./jb timeout=0.500000 [c.csv]"},
      {"--output=out --jobs=1 c.csv", "output=out outputGiven jobs=1 [c.csv]"},
      {"-j 18446744073709551615 c.csv", "jobs=18446744073709551615 [c.csv]"},
      {"--timeout 1e-9 c.csv", "timeout=0.000000 [c.csv]"},
      {"--shard 0/1 c.csv", "[c.csv]"},
      {"--shard 1/2 c.csv", "shard=1/2 [c.csv]"},
      {"--shard 007/8 c.csv", "shard=7/8 [c.csv]"},
      // The operands may come before, between and after the options.
      {"c.csv --force --no-diagnostics", "noDiagnostics force [c.csv]"},
      {"--strict c.csv", "strict [c.csv]"},
      {"--strict --allow-note jbm-coverage --allow-note reading-ended-early c.csv",
       "strict allow=jbm-coverage allow=reading-ended-early [c.csv]"},
      {"--keep-going c.csv", "keepGoing [c.csv]"},
      {"--explain p 1 n 48 j", "explain [p] [1] [n] [48] [j]"},
      {"--explain -- -p 1 n 48 j", "explain [-p] [1] [n] [48] [j]"},
      {"--diagnose -- p 1 n 48 -j", "diagnose [p] [1] [n] [48] [-j]"},
      {"--merge s0 s1 s2", "merge [s0] [s1] [s2]"},
      {"--merge --allow-partial -o m s0", "output=m outputGiven merge allowPartial [s0]"},
      {"--compare a b", "compare [a] [b]"},
      {"--compare --allow-partial a b", "allowPartial compare [a] [b]"},
      {"--baseline old --allow-partial c.csv", "allowPartial baseline=old [c.csv]"},
      {"--compare --reserve-tolerance 0 --jico-tolerance 0.5 a b",
       "compare reserve=0.000000 jico=0.500000 [a] [b]"},
      {"--baseline old c.csv", "baseline=old [c.csv]"},
      {"--baseline old --reserve-tolerance 2 c.csv", "baseline=old reserve=2.000000 [c.csv]"},
      // A comparison judges the candidate's notes: --allow-note leaves a kind
      // out of its new notes, --strict counts every note.
      {"--baseline old --allow-note jbm-coverage c.csv", "allow=jbm-coverage baseline=old [c.csv]"},
      {"--compare --allow-note sid-size a b", "allow=sid-size compare [a] [b]"},
      {"--strict --baseline old c.csv", "strict baseline=old [c.csv]"},
      {"--compare --strict --allow-note jbm-coverage a b",
       "strict allow=jbm-coverage compare [a] [b]"},
      // The earlier layout of results.xml and comparison.xml, in every mode
      // that writes one.
      {"--junit-properties testcase c.csv", "junit=testcase [c.csv]"},
      {"--junit-properties=system-out c.csv", "[c.csv]"},
      {"--junit-properties testcase --junit-properties system-out c.csv", "[c.csv]"},
      {"--merge --junit-properties=testcase s0", "merge junit=testcase [s0]"},
      {"--compare --junit-properties testcase a b", "compare junit=testcase [a] [b]"},
      {"--baseline old --junit=testcase c.csv", "baseline=old junit=testcase [c.csv]"},
      // Long options may be cut short where no other begins so.
      {"--out x --no c.csv", "output=x outputGiven noDiagnostics [c.csv]"},
      // Nothing after --help or --version is read, nor checked.
      {"--help", "help"},
      {"-h --bogus -j 0", "help"},
      {"--merge --explain -h", "merge explain help"},
      {"--version a b c", "version"},
      {"--vers", "version"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    // Not an assertion that stops the test, so one refused line does not hide the results of the
    // rows after it.
    EXPECT_TRUE(parsed.accepted) << c.arguments << ": " << parsed.error;
    EXPECT_EQ(describe(parsed.options), c.options) << c.arguments;
  }
}

TEST(ParseOptions, RefusesTheseCommandLinesWithTheirWholeMessage) {
  // Options are read in order, so --bogus in front of --help is refused, while the reverse is
  // accepted above. Numbers have to be used up to their last character: "3x" and "2s" fail
  // although they begin well. A shard index must stay below the count, which rules out 2/2 and,
  // for want of a valid index, 0/0. A shortened option is unknown when two names begin with it.
  // Where a line breaks several rules, the message expected is that of the rule checked first.
  const struct {
    const char* arguments;
    const char* error;
  } cases[] = {
      {"", "one conditions file is needed"},
      {"a.csv b.csv", "one conditions file is needed"},
      {"--bogus c.csv", "unknown option --bogus"},
      {"-x c.csv", "unknown option -x"},
      // An unknown letter in a group was named by the element before it,
      // the program's own name.
      {"-xh c.csv", "unknown option -x"},
      {"--bogus --help", "unknown option --bogus"},
      {"--allow x c.csv", "unknown option --allow"},  // --allow-note or --allow-partial
      {"--output", "option --output needs a value"},
      {"c.csv -j", "option -j needs a value"},
      {"-o '' c.csv", "-o needs a folder"},
      {"-j 0 c.csv", "-j takes a whole number of 1 or more, not '0'"},
      {"-j -3 c.csv", "-j takes a whole number of 1 or more, not '-3'"},
      {"-j 3x c.csv", "-j takes a whole number of 1 or more, not '3x'"},
      {"-j 18446744073709551616 c.csv",
       "-j takes a whole number of 1 or more, not '18446744073709551616'"},
      {"--timeout 0 c.csv", "--timeout takes seconds above 0, not '0'"},
      {"--timeout inf c.csv", "--timeout takes seconds above 0, not 'inf'"},
      {"--timeout nan c.csv", "--timeout takes seconds above 0, not 'nan'"},
      {"--timeout 2s c.csv", "--timeout takes seconds above 0, not '2s'"},
      {"--shard 2/2 c.csv", "--shard takes K/N with 0 <= K < N, not '2/2'"},
      {"--shard 3/2 c.csv", "--shard takes K/N with 0 <= K < N, not '3/2'"},
      {"--shard 0/0 c.csv", "--shard takes K/N with 0 <= K < N, not '0/0'"},
      {"--shard /2 c.csv", "--shard takes K/N with 0 <= K < N, not '/2'"},
      {"--shard -1/2 c.csv", "--shard takes K/N with 0 <= K < N, not '-1/2'"},
      {"--shard 1 c.csv", "--shard takes K/N with 0 <= K < N, not '1'"},
      {"--shard 1/2/3 c.csv", "--shard takes K/N with 0 <= K < N, not '1/2/3'"},
      {"--strict --allow-note coverage c.csv",
       "--allow-note takes a kind of note (profile-fit, short-profile, frames-per-packet, "
       "sid-size, jbm-coverage, reading-ended-early), not 'coverage'"},
      {"--allow-note jbm-coverage c.csv",
       "--allow-note leaves a kind of note out of --strict, --compare or --baseline, none of "
       "which is given"},
      {"--baseline '' c.csv", "--baseline needs a folder"},
      {"--junit-properties suite c.csv",
       "--junit-properties takes system-out or testcase, not 'suite'"},
      {"--junit-properties '' c.csv", "--junit-properties takes system-out or testcase, not ''"},
      {"--junit-properties=Testcase c.csv",
       "--junit-properties takes system-out or testcase, not 'Testcase'"},
      {"--reserve-tolerance -1 --compare a b",
       "--reserve-tolerance takes ms of 0 or more, not '-1'"},
      {"--jico-tolerance x --compare a b",
       "--jico-tolerance takes percentage points of 0 or more, not 'x'"},
      {"--merge --explain p 1 n 48 j", "--merge, --explain and --diagnose go one at a time"},
      {"--explain --diagnose p 1 n 48 j", "--merge, --explain and --diagnose go one at a time"},
      {"--allow-partial c.csv", "--allow-partial goes with --merge, --compare or --baseline"},
      {"--keep-going --merge s0", "--keep-going goes with a conditions file"},
      {"--keep-going --explain p 1 n 48 j", "--keep-going goes with a conditions file"},
      {"--compare --keep-going a b",
       "--compare goes without --merge, --explain, --diagnose, --baseline, "
       "--keep-going and --shard"},
      {"--compare --shard 0/2 a b",
       "--compare goes without --merge, --explain, --diagnose, --baseline, "
       "--keep-going and --shard"},
      {"--compare --baseline x a b",
       "--compare goes without --merge, --explain, --diagnose, --baseline, "
       "--keep-going and --shard"},
      {"--baseline x --merge s0", "--baseline goes with a conditions file"},
      {"--reserve-tolerance 1 c.csv",
       "--reserve-tolerance and --jico-tolerance go with --compare or --baseline"},
      {"--jico-tolerance 0 c.csv",
       "--reserve-tolerance and --jico-tolerance go with --compare or --baseline"},
      {"--compare a", "--compare needs two output folders: BASELINE CANDIDATE"},
      {"--compare a b c", "--compare needs two output folders: BASELINE CANDIDATE"},
      {"--merge", "--merge needs the shards' output folders"},
      {"--explain p 1 n 48",
       "--explain needs the checker's five arguments: PROFILE FPP NETSIM SID JBM"},
      {"--diagnose p 1 n 48 j x",
       "--diagnose needs the checker's five arguments: PROFILE FPP NETSIM SID JBM"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.accepted) << c.arguments;
    // The message is compared whole, including the list of note kinds, so a new kind of note
    // changes a row here as well as the help text.
    EXPECT_EQ(parsed.error, c.error) << c.arguments;
  }
}

TEST(ParseOptions, JoinsTheCommandLineWithTheOperandsAfterTheOptions) {
  // What results.json records as the command line: getopt has moved the
  // operands behind the options by then.
  const Parsed parsed = parse("c.csv -j 2 --strict");
  // Stops here on a refusal, as the command line below is of interest for an accepted parse.
  ASSERT_TRUE(parsed.accepted) << parsed.error;
  // The 2 stays with its -j as the option's value; c.csv is the one word that moves, from the
  // front to the end.
  EXPECT_EQ(parsed.options.commandLine, "jbmcheck-campaign -j 2 --strict c.csv");
}

TEST(ModeOf, IsWhatTheCommandLineAsksFor) {
  // --keep-going changes how a run behaves but not its mode. --baseline has a mode of its own
  // although, like a run, it takes a conditions file. The modes for import and trend are covered
  // with the history's options.
  const struct {
    const char* arguments;
    Mode mode;
  } cases[] = {
      {"c.csv", Mode::run},
      {"--keep-going c.csv", Mode::run},
      {"--explain p 1 n 48 j", Mode::explain},
      {"--diagnose p 1 n 48 j", Mode::diagnose},
      {"--merge s0 s1", Mode::merge},
      {"--compare a b", Mode::compare},
      {"--baseline old c.csv", Mode::baseline},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    // Ends the test at the first refused line, because the mode of half-read options would say
    // nothing.
    ASSERT_TRUE(parsed.accepted) << c.arguments << ": " << parsed.error;
    EXPECT_EQ(modeOf(parsed.options), c.mode) << c.arguments;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
