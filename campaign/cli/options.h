// The command line of jbmcheck-campaign: its options, which of them go
// together, and its operands. Parsing prints nothing and ends nothing; the
// caller prints a usage error or the help and chooses the mode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "campaign/compare/compare.h"
#include "campaign/export/xml_text.h"
#include "explain/records.h"

namespace jbmcheck::campaign {

// Not the program's own name: run from the folder it is in, the default
// would be the program's file.
inline constexpr const char* kDefaultOutput = "jbmcheck-report";
inline constexpr double kDefaultTimeoutSeconds = 3600.0;
// PROFILE FPP NETSIM SID JBM, of --explain and --diagnose.
inline constexpr std::size_t kConditionArguments = 5;

// The options as given; the help's options are their documentation.
struct Options {
  std::string output = kDefaultOutput;
  bool outputGiven = false;  // -o was given
  std::size_t jobs = 0;      // 0: the number of cores
  std::string checker;       // empty: the default
  double timeoutSeconds = kDefaultTimeoutSeconds;
  std::size_t shardIndex = 0;
  std::size_t shardCount = 1;
  bool merge = false;
  bool allowPartial = false;
  bool explain = false;
  bool diagnose = false;
  bool noDiagnostics = false;
  bool force = false;
  bool strict = false;
  std::vector<NoteKind> allowedNotes;
  bool keepGoing = false;
  bool compare = false;
  std::string baseline;  // empty without --baseline
  Tolerances tolerances;
  JunitProperties junitProperties = JunitProperties::systemOut;
  // The history (campaign/history/): the store a campaign, a merge or
  // --baseline records into, or --import records the operands' reports into;
  // the build label of each (--build, repeatable with --import).
  std::string history;
  bool import = false;
  std::vector<std::string> builds;
  // --trend STORE and its settings.
  std::string trend;
  std::size_t last = 0;
  std::vector<std::pair<std::string, std::string>> labelFilters;
  std::optional<double> driftMs;
  std::optional<double> jicoDriftPoints;
  std::size_t over = 0;
  bool help = false;     // -h or --help: nothing after it is read
  bool version = false;  // --version: likewise
  std::vector<std::string> operands;
  // The arguments joined by blanks, in the order parsing left them (the
  // operands after the options): what the records name as the command line.
  std::string commandLine;
};

// Reads the command line `argv` into `options`, permuting `argv` as
// getopt_long does. Returns true when it is a usable command line: either
// `options.help` or `options.version` is set (the arguments after it are not
// read), or the options go together and the operands are those of the mode.
// Returns false, with `error` the usage error's message (the first problem
// in the order of the arguments, then of the checks of the whole), otherwise;
// `options` is then unspecified.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// What the command line asks for.
enum class Mode {
  run,       // a campaign of CONDITIONS
  explain,   // --explain: a campaign of the one condition given
  diagnose,  // --diagnose
  merge,     // --merge
  compare,   // --compare
  baseline,  // a campaign of CONDITIONS, then its comparison with --baseline's report
  import,    // --history STORE --import REPORT...
  trend,     // --trend STORE
};

// The mode of options that parseOptions accepted, without help or version.
Mode modeOf(const Options& options);

}  // namespace jbmcheck::campaign
