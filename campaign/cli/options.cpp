/*
 * Turns the program's arguments into an Options and refuses combinations that have no meaning
 * together. parseOptions feeds getopt_long a table built from kValued and kFlags: a flag sets its
 * bool through a member pointer, while a value goes through takeValue, which checks and stores it.
 * Once all arguments are read, conflictOf, which ends in historyConflictOf, and then
 * operandsProblem judge the set as a whole, so the order of the options does not matter to them.
 * The checkers return the text of the first problem, or an empty string. modeOf relies on those
 * checks having passed.
 */
#include "campaign/cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace jbmcheck::campaign {

namespace {

// The options without a value but -h and --help, each the flag of Options
// it sets.
struct Flag {
  const char* name;
  bool Options::*member;
};

constexpr Flag kFlags[] = {
    {"merge", &Options::merge},     {"allow-partial", &Options::allowPartial},
    {"explain", &Options::explain}, {"diagnose", &Options::diagnose},
    {"force", &Options::force},     {"no-diagnostics", &Options::noDiagnostics},
    {"strict", &Options::strict},   {"keep-going", &Options::keepGoing},
    {"compare", &Options::compare}, {"version", &Options::version},
    {"import", &Options::import},
};

// The options with a value: getopt's value for each, the short option's
// letter where there is one.
enum ValueOption {
  kOutput = 'o',
  kJobs = 'j',
  // Starts above every char value, so that a long option without a letter cannot be taken for a
  // short option, or for the ':' and '?' that getopt returns on errors.
  kChecker = 256,
  kTimeout,
  kShard,
  kAllowNote,
  kBaseline,
  kReserveTolerance,
  kJicoTolerance,
  kJunitProperties,
  kHistory,
  kBuild,
  kTrend,
  kLast,
  kLabel,
  kDrift,
  kOver,
  kJicoDrift,
  // Must stay last: parseOptions takes every value from here up as an index into kFlags, so an
  // option with a value added below it would be read as a flag.
  kFirstFlag,  // then one per kFlags entry
};

struct Valued {
  const char* name;
  int value;
};

constexpr Valued kValued[] = {
    {"output", kOutput},
    {"jobs", kJobs},
    {"checker", kChecker},
    {"timeout", kTimeout},
    {"shard", kShard},
    {"allow-note", kAllowNote},
    {"baseline", kBaseline},
    {"reserve-tolerance", kReserveTolerance},
    {"jico-tolerance", kJicoTolerance},
    {"junit-properties", kJunitProperties},
    {"history", kHistory},
    {"build", kBuild},
    {"trend", kTrend},
    {"last", kLast},
    {"label", kLabel},
    {"drift", kDrift},
    {"over", kOver},
    {"jico-drift", kJicoDrift},
};

constexpr int kHelp = 'h';

std::vector<option> longOptions() {
  std::vector<option> options;
  for (const Valued& valued : kValued) {
    options.push_back({valued.name, required_argument, nullptr, valued.value});
  }
  // The index into kFlags travels in getopt's value. With kFirstFlag at 272, allow-partial (k = 1)
  // gets 273, and parseOptions subtracts 272 to find its member again.
  for (std::size_t k = 0; k < std::size(kFlags); ++k) {
    options.push_back({kFlags[k].name, no_argument, nullptr, kFirstFlag + static_cast<int>(k)});
  }
  options.push_back({"help", no_argument, nullptr, kHelp});
  // getopt_long has no length argument and stops at this all-zero entry.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// Reads a whole decimal number of 1 or more and leaves `value` alone when it refuses. As 0 is
// refused, a 0 in Options::last or Options::over can stand for an option not given, which
// historyConflictOf relies on.
bool parseCount(const char* text, std::size_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || parsed == 0) return false;
  value = static_cast<std::size_t>(parsed);
  return true;
}

// K/N with 0 <= K < N.
bool parseShard(const std::string& text, std::size_t& index, std::size_t& count) {
  // For "2/4" the index is 2 and the count 4. Without a slash the index text is the whole string,
  // and the npos test below must come first, since slash + 1 would then wrap to 0.
  const std::size_t slash = text.find('/');
  const std::string indexText = text.substr(0, slash);
  if (slash == std::string::npos || !parseCount(text.substr(slash + 1).c_str(), count) ||
      indexText.empty() || indexText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // parseCount cannot read the index, because it refuses 0, the first shard. The text is known to
  // be digits here; a number too large comes back as the greatest value, which is below no count
  // and so is refused.
  index = static_cast<std::size_t>(std::strtoull(indexText.c_str(), nullptr, 10));
  return index < count;
}

// A finite number; above 0, or with `zeroToo` 0 or more.
bool parseAmount(const char* text, bool zeroToo, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  // The isfinite test refuses "inf" and "nan", which strtod accepts, and also an overflow such as
  // "1e999". `value` is written even when the text is refused, so a caller must look at the result
  // first.
  return end != text && *end == '\0' && std::isfinite(value) && (zeroToo ? value >= 0 : value > 0);
}

// Takes the value `text` of the option `option` (a ValueOption). Returns what
// is wrong with it, "" when the option takes it.
std::string takeValue(int option, const char* text, Options& options) {
  const std::string value = text;
  std::string error;
  switch (option) {
    case kOutput:
      options.output = value;
      // Lets --compare and --trend tell a folder that was asked for from the default, in place of
      // which they use defaults of their own.
      options.outputGiven = true;
      if (value.empty()) error = "-o needs a folder";
      break;
    case kJobs:
      if (!parseCount(text, options.jobs)) {
        error = "-j takes a whole number of 1 or more, not '" + value + "'";
      }
      break;
    case kChecker:
      // An empty value is taken without complaint and means the default checker, as when the
      // option is absent.
      options.checker = value;
      break;
    case kTimeout:
      if (!parseAmount(text, false, options.timeoutSeconds)) {
        error = "--timeout takes seconds above 0, not '" + value + "'";
      }
      break;
    case kShard:
      if (!parseShard(value, options.shardIndex, options.shardCount)) {
        error = "--shard takes K/N with 0 <= K < N, not '" + value + "'";
      }
      break;
    case kAllowNote: {
      NoteKind kind{};
      if (noteKindOfWord(value, kind)) {
        options.allowedNotes.push_back(kind);
        break;
      }
      std::string kinds;
      // Made from kNoteKinds, so that the message names each kind the program has without a second
      // list to keep up.
      for (const NoteKindInfo& info : kNoteKinds) {
        kinds += std::string(kinds.empty() ? "" : ", ") + info.word;
      }
      error = "--allow-note takes a kind of note (" + kinds + "), not '" + value + "'";
      break;
    }
    case kBaseline:
      options.baseline = value;
      // The rest of the program tests baseline.empty() to see whether the option was given, so an
      // empty value would pass for no --baseline at all. The same holds for --history and --trend
      // below.
      if (value.empty()) error = "--baseline needs a folder";
      break;
    case kReserveTolerance:
    case kJicoTolerance: {
      const bool reserve = option == kReserveTolerance;
      // Parsed into a local first, so that a refused number never reaches the tolerances.
      double tolerance = 0.0;
      if (!parseAmount(text, true, tolerance)) {
        error = std::string(reserve ? "--reserve-tolerance takes ms"
                                    : "--jico-tolerance takes percentage points") +
                " of 0 or more, not '" + value + "'";
        break;
      }
      (reserve ? options.tolerances.reserveMs : options.tolerances.jicoRatePoints) = tolerance;
      break;
    }
    case kJunitProperties:
      if (!junitPropertiesOfWord(value, options.junitProperties)) {
        error = "--junit-properties takes system-out or testcase, not '" + value + "'";
      }
      break;
    case kHistory:
    case kTrend:
      (option == kHistory ? options.history : options.trend) = value;
      if (value.empty()) {
        error = std::string(option == kHistory ? "--history" : "--trend") +
                " needs a store: a file or a postgresql:// URI";
      }
      break;
    case kBuild:
      // Repeats add up here, as for --allow-note and --label, where most other options keep the
      // last value. The order counts: --import pairs the labels with its operands.
      options.builds.push_back(value);
      if (value.empty()) error = "--build needs a label";
      break;
    case kLast:
    case kOver:
      if (!parseCount(text, option == kLast ? options.last : options.over)) {
        error = std::string(option == kLast ? "--last" : "--over") +
                " takes a whole number of builds of 1 or more, not '" + value + "'";
      }
      break;
    case kLabel: {
      // Splits at the first '=', so "a=b=c" is the name "a" with the value "b=c". An empty value,
      // as in "a=", is accepted; an empty name is not.
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0) {
        error = "--label takes NAME=VALUE, not '" + value + "'";
        break;
      }
      options.labelFilters.emplace_back(value.substr(0, equals), value.substr(equals + 1));
      break;
    }
    case kDrift:
    case kJicoDrift: {
      double amount = 0.0;
      if (!parseAmount(text, true, amount)) {
        error = std::string(option == kDrift ? "--drift takes ms"
                                             : "--jico-drift takes percentage points") +
                " of 0 or more, not '" + value + "'";
        break;
      }
      (option == kDrift ? options.driftMs : options.jicoDriftPoints) = amount;
      break;
    }
  }
  return error;
}

// The first conflict of the history's options, or "".
std::string historyConflictOf(const Options& o) {
  const bool trend = !o.trend.empty();
  const bool history = !o.history.empty();
  // Checked first: after it --import implies --history, so the next test also keeps --import apart
  // from --diagnose, --compare and --trend.
  if (o.import && !history) return "--import goes with --history";
  if (history && (o.diagnose || o.compare || trend)) {
    return "--history records a campaign, a merge or --baseline: not with --diagnose, --compare "
           "or --trend";
  }
  // A shardCount of 1 counts as no --shard, so "--shard 0/1" passes here and in the other checks.
  if (o.import &&
      (o.merge || o.explain || !o.baseline.empty() || o.keepGoing || o.shardCount != 1)) {
    return "--history --import goes without --merge, --explain, --baseline, --keep-going and "
           "--shard";
  }
  if (!o.builds.empty() && !history) return "--build goes with --history";
  if (o.builds.size() > 1 && !o.import) {
    return "--build is given once, or with --import once per REPORT";
  }
  if (o.import && !o.builds.empty() && o.builds.size() != o.operands.size()) {
    return "--import takes --build once per REPORT, or none (each named by its folder)";
  }
  if (trend && (o.merge || o.explain || o.diagnose || o.compare || !o.baseline.empty() ||
                o.keepGoing || o.strict || o.shardCount != 1)) {
    return "--trend goes without --merge, --explain, --diagnose, --compare, --baseline, "
           "--keep-going, --strict and --shard";
  }
  const bool drift = o.driftMs || o.jicoDriftPoints;
  if (!trend && (o.last != 0 || !o.labelFilters.empty() || drift || o.over != 0)) {
    return "--last, --label, --drift, --jico-drift and --over go with --trend";
  }
  // True when just one side is given. "--drift 5" alone compares true with false and is refused;
  // both together, or neither, pass.
  if (drift != (o.over != 0)) {
    return "--drift and --jico-drift need --over N, and --over needs one of them";
  }
  return "";
}

// The first of the options that do not go together, in the order the help
// names them, or "".
std::string conflictOf(const Options& o) {
  const bool baseline = !o.baseline.empty();
  // Adds the bools as 0 or 1, so a sum above 1 means that at least two were given.
  if (o.merge + o.explain + o.diagnose > 1) {
    return "--merge, --explain and --diagnose go one at a time";
  }
  if (!o.allowedNotes.empty() && !o.strict && !o.compare && !baseline) {
    return "--allow-note leaves a kind of note out of --strict, --compare or --baseline, none of "
           "which is given";
  }
  if (o.allowPartial && !o.merge && !o.compare && !baseline) {
    return "--allow-partial goes with --merge, --compare or --baseline";
  }
  if (o.keepGoing && (o.merge || o.explain)) return "--keep-going goes with a conditions file";
  if (o.compare &&
      (o.merge || o.explain || o.diagnose || baseline || o.keepGoing || o.shardCount != 1)) {
    return "--compare goes without --merge, --explain, --diagnose, --baseline, --keep-going and "
           "--shard";
  }
  if (baseline && (o.merge || o.explain || o.diagnose)) {
    return "--baseline goes with a conditions file";
  }
  if ((o.tolerances.reserveMs || o.tolerances.jicoRatePoints) && !o.compare && !baseline) {
    return "--reserve-tolerance and --jico-tolerance go with --compare or --baseline";
  }
  return historyConflictOf(o);
}

// What is wrong with the operands of the mode, or "".
std::string operandsProblem(const Options& o) {
  // Called after conflictOf has found nothing, so at most one mode is set and the order of these
  // tests does not change the answer.
  const std::size_t count = o.operands.size();
  if (!o.trend.empty()) return count == 0 ? "" : "--trend takes no operand";
  if (o.import) return count > 0 ? "" : "--import needs the report folders to record";
  if (o.compare) {
    return count == 2 ? "" : "--compare needs two output folders: BASELINE CANDIDATE";
  }
  if (o.merge) return count > 0 ? "" : "--merge needs the shards' output folders";
  if (o.explain || o.diagnose) {
    return count == kConditionArguments
               ? ""
               : std::string(o.explain ? "--explain" : "--diagnose") +
                     " needs the checker's five arguments: PROFILE FPP NETSIM SID JBM";
  }
  return count == 1 ? "" : "one conditions file is needed";
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  const std::vector<option> longs = longOptions();
  // Silences getopt's own messages; the caller gets the text in `error` instead. The leading ':'
  // in the option string below makes a missing value come back as ':' rather than '?'.
  opterr = 0;
  optind = 0;  // from the start, whatever an earlier parse left
  for (int c; (c = getopt_long(argc, argv, ":o:j:h", longs.data(), nullptr)) != -1;) {
    if (c == kHelp) {
      // Returns before the conflict and operand checks, as --version does, so --help works beside
      // options that do not go together. A bad option ahead of it is still refused.
      options.help = true;
      return true;
    }
    if (c >= kFirstFlag) {
      options.*kFlags[c - kFirstFlag].member = true;
      if (options.version) return true;
    } else if (c == ':') {
      error = std::string("option ") + argv[optind - 1] + " needs a value";
      return false;
    } else if (c == '?') {
      // A letter inside a group ("-xh") leaves optind at the group's
      // element or past it, so the letter is named by optopt; a long option
      // has none.
      error = optopt > 0 && optopt < 128 ? std::string("unknown option -") + char(optopt)
                                         : std::string("unknown option ") + argv[optind - 1];
      return false;
    } else if (const std::string problem = takeValue(c, optarg, options); !problem.empty()) {
      error = problem;
      return false;
    }
  }
  // What getopt_long leaves from optind on is the operands. It moves them behind the options by
  // default, so options may also follow them.
  for (int k = optind; k < argc; ++k) options.operands.emplace_back(argv[k]);
  // Conflicts come before operands, because the number of operands needed depends on which mode is
  // set.
  std::string problem = conflictOf(options);
  if (problem.empty()) problem = operandsProblem(options);
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  // Joined with single spaces and no quoting, so an argument that holds a space cannot be told
  // from two. It stays unset when the parse fails or stops at --help or --version.
  for (int k = 0; k < argc; ++k) {
    if (k > 0) options.commandLine += ' ';
    options.commandLine += argv[k];
  }
  return true;
}

// Expects options that went through all of parseOptions' checks, which leave at most one of these
// set. --help and --version have no mode and skip those checks, so they have to be handled before
// this is asked.
Mode modeOf(const Options& options) {
  if (!options.trend.empty()) return Mode::trend;
  if (options.import) return Mode::import;
  if (options.diagnose) return Mode::diagnose;
  if (options.compare) return Mode::compare;
  if (!options.baseline.empty()) return Mode::baseline;
  if (options.merge) return Mode::merge;
  return options.explain ? Mode::explain : Mode::run;
}

}  // namespace jbmcheck::campaign
