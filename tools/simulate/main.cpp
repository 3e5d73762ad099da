// jbmcheck-simulate: writes one test condition for the checker into a folder:
// a delay-and-error profile, the network simulator trace of the packets sent
// through it and the JBM trace of a simulated codec that played them out; and,
// when asked, the condition's row of a campaign's conditions file.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "campaign/conditions/csv.h"
#include "tools/simulate/condition.h"

namespace {

using jbmcheck::simulate::BufferMode;
using jbmcheck::simulate::ConditionSettings;

// Exit status for a command line that can't be used.
constexpr int kUsageError = 2;
// Exit status when the condition could not be written.
constexpr int kWriteError = 1;

constexpr const char* kProgram = "jbmcheck-simulate";

// The help is these two texts around the lines of the options.
constexpr const char* kUsageHead =
    "Usage: jbmcheck-simulate --out DIR [options]\n"
    "Writes one test condition into DIR (created if missing): profile.txt (delay-and-error\n"
    "profile, one delay in ms per packet, -1 for a lost packet), netsim.txt (network\n"
    "simulator trace) and jbm.txt (JBM trace of a simulated codec). The same options give\n"
    "the same files. Options take their value as --name=VALUE or --name VALUE.\n"
    "The fifth column of jbm.txt names what was played at each 20 ms tick: SPEECH or SID\n"
    "for a received frame; CONCEALED (frame lost or late), INSERTED (buffer under-run or\n"
    "growth) or CNG (comfort noise in silence) for a tick without a frame.\n"
    "\n";
constexpr const char* kUsageTail =
    "\n"
    "Exit status: 0 written, 1 write error, 2 bad command line.\n";

// Column where the help of each option starts, and its further lines.
constexpr std::size_t kHelpColumn = 28;

void usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
}

bool parseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) {
    return false;
  }
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (max - digit) / 10) {
      return false;
    }
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool parseNumber(const std::string& text, double min, double max, double& value) {
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v < min || v > max) {
    return false;
  }
  value = v;
  return true;
}

// Stores a whole number from `min` to `max` into `field`; false, leaving it
// as it was, for anything else.
template <typename Field>
bool parseWhole(const std::string& text, std::uint64_t min, std::uint64_t max, Field& field) {
  std::uint64_t value = 0;
  if (!parseUnsigned(text, max, value) || value < min) {
    return false;
  }
  field = static_cast<Field>(value);
  return true;
}

template <typename Field>
struct Choice {
  const char* word;
  Field value;
};

// The field's type alone decides Field, so that the choices can be written
// as a braced list.
template <typename Field>
bool parseChoice(const std::string& text,
                 std::initializer_list<Choice<std::type_identity_t<Field>>> choices, Field& field) {
  for (const auto& choice : choices) {
    if (text == choice.word) {
      field = choice.value;
      return true;
    }
  }
  return false;
}

struct Arguments {
  ConditionSettings settings;
  std::string outDir;
  bool csvRow = false;  // print the conditions-file row, named csvRowName
  std::string csvRowName;
  bool help = false;
};

// An option that takes a value: adding one to the generator is adding one
// row to kOptions, which gives its parsing, its error message and its help.
struct Option {
  const char* group;      // heading of its part of the help, "" for none
  const char* name;       // without the leading "--"
  const char* valueName;  // stands for the value in the help
  const char* help;       // one string, its lines after the first indented
  const char* accepted;   // the values it accepts, as its error message names them
  // Stores the value. Returns false, leaving the arguments as they were, when
  // the value is unusable.
  bool (*read)(const std::string& value, Arguments& args);
};

// In the order of the help.
constexpr Option kOptions[] = {
    {"", "out", "DIR", "output folder (required)", "a folder name",
     [](const std::string& v, Arguments& a) {
       if (v.empty()) {
         return false;
       }
       a.outDir = v;
       return true;
     }},
    {"", "csv-row", "NAME",
     "print the condition's row of a conditions file of\n"
     "jbmcheck-campaign: NAME, DIR/profile.txt, the frames per\n"
     "packet, DIR/netsim.txt, 48, DIR/jbm.txt, in its columns\n"
     "name,profile,framesPerPacket,netsim,sid,jbm (RFC 4180,\n"
     "CRLF). DIR is as given: keep the conditions file in the\n"
     "current folder, or give DIR as an absolute path.",
     "any name",
     [](const std::string& v, Arguments& a) {
       a.csvRow = true;
       a.csvRowName = v;
       return true;
     }},
    {"", "packets", "N", "number of packets (default 3000)", "a whole number of at least 3",
     [](const std::string& v, Arguments& a) {
       return parseWhole(v, 3, std::numeric_limits<std::uint32_t>::max(), a.settings.packets);
     }},
    {"", "frames-per-packet", "1|2", "speech frames per packet (default 1)", "1 or 2",
     [](const std::string& v, Arguments& a) {
       return parseChoice(v, {{"1", 1}, {"2", 2}}, a.settings.framesPerPacket);
     }},
    {"", "seed", "S", "seed of all random draws, 0 to 2^64-1 (default 1)",
     "0 to 18446744073709551615",
     [](const std::string& v, Arguments& a) {
       return parseWhole(v, 0, std::numeric_limits<std::uint64_t>::max(), a.settings.seed);
     }},
    {"network", "delay", "MS", "base delay (default 40)", "0 to 2000 ms",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 2000.0, a.settings.baseDelayMs);
     }},
    {"network", "jitter", "MS", "scale of the random delay part (default 10)", "0 to 1000 ms",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 1000.0, a.settings.jitterMs);
     }},
    {"network", "drift", "MS", "amplitude of the slow sine drift of the delay (default 10)",
     "0 to 1000 ms",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 1000.0, a.settings.driftMs);
     }},
    {"network", "drift-period", "S", "period of the drift in seconds (default 60)",
     "1 to 1000000 s",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 1.0, 1.0e6, a.settings.driftPeriodS);
     }},
    {"network", "spikes", "RATE", "mean number of delay spikes per 1000 packets (default 0.2)",
     "0 to 100 per 1000 packets",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 100.0, a.settings.spikesPer1000);
     }},
    {"network", "spike-height", "MS", "largest spike height (default 250)", "0 to 5000 ms",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 5000.0, a.settings.spikeHeightMs);
     }},
    {"network", "loss", "PERCENT", "share of lost packets, 0 to 50 (default 1)", "0 to 50 percent",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 50.0, a.settings.lossPercent);
     }},
    {"network", "burst", "N", "mean length of a run of lost packets, >= 1 (default 1.5)",
     "1 to 1000 packets",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 1.0, 1000.0, a.settings.meanBurst);
     }},
    {"sender", "sid", "PERCENT",
     "share of the time in silence, sent as SID updates of 6 bytes\n"
     "every 8th frame; 0 turns DTX off (default 0). Run the\n"
     "checker with the SID size 48.",
     "0 to 90 percent",
     [](const std::string& v, Arguments& a) {
       return parseNumber(v, 0.0, 90.0, a.settings.silencePercent);
     }},
    {"sender", "ts-start", "N", "first RTP timestamp, 0 to 4294967295 (default: from the seed)",
     "0 to 4294967295",
     [](const std::string& v, Arguments& a) {
       if (!parseWhole(v, 0, std::numeric_limits<std::uint32_t>::max(), a.settings.tsStart)) {
         return false;
       }
       a.settings.hasTsStart = true;
       return true;
     }},
    {"sender", "seq-start", "N", "first RTP sequence number, 0 to 65535 (default: from the seed)",
     "0 to 65535",
     [](const std::string& v, Arguments& a) {
       if (!parseWhole(v, 0, std::numeric_limits<std::uint16_t>::max(), a.settings.seqStart)) {
         return false;
       }
       a.settings.hasSeqStart = true;
       return true;
     }},
    {"codec under test", "buffer", "MODE",
     "adaptive: follows the delays with margin and hysteresis\n"
     "(default); deep: holds the first delay plus --target-depth;\n"
     "nervous: follows the last few delays without any margin",
     "adaptive, deep or nervous",
     [](const std::string& v, Arguments& a) {
       return parseChoice(v,
                          {{"adaptive", BufferMode::kAdaptive},
                           {"deep", BufferMode::kDeep},
                           {"nervous", BufferMode::kNervous}},
                          a.settings.buffer);
     }},
    {"codec under test", "target-depth", "MS", "buffer depth of the deep mode (default 200)",
     "0 to 5000 ms",
     [](const std::string& v, Arguments& a) {
       return parseWhole(v, 0, 5000, a.settings.targetDepthMs);
     }},
};

// Appends the help of one option: its synopsis, then its help from
// kHelpColumn on, each further line of it indented to that column.
void appendOptionHelp(std::string& text, const std::string& synopsis, std::string_view help) {
  text += "  ";
  text += synopsis;
  const std::size_t used = 2 + synopsis.size();
  text.append(used < kHelpColumn ? kHelpColumn - used : 1, ' ');
  for (std::size_t newline = help.find('\n'); newline != std::string_view::npos;
       newline = help.find('\n')) {
    text += help.substr(0, newline + 1);
    text.append(kHelpColumn, ' ');
    help.remove_prefix(newline + 1);
  }
  text += help;
  text += '\n';
}

std::string usageText() {
  std::string text = kUsageHead;
  std::string_view group;
  for (const Option& option : kOptions) {
    if (option.group != group) {
      group = option.group;
      text += group;
      text += ":\n";
    }
    appendOptionHelp(text, std::string("--") + option.name + " " + option.valueName, option.help);
  }
  // --help takes no value, so parseArguments looks for it before the options.
  appendOptionHelp(text, "--help", "this text");
  text += kUsageTail;
  return text;
}

const Option* findOption(const std::string& name) {
  for (const Option& option : kOptions) {
    if (name == option.name) {
      return &option;
    }
  }
  return nullptr;
}

bool parseArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      return true;
    }
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      usageError("unexpected argument '" + arg + "'");
      return false;
    }
    const std::size_t equals = arg.find('=');
    const bool joined = equals != std::string::npos;
    const std::string name = joined ? arg.substr(2, equals - 2) : arg.substr(2);
    // The name first: an option that does not exist takes no value either.
    const Option* option = findOption(name);
    if (option == nullptr) {
      usageError("unknown option --" + name);
      return false;
    }
    if (!joined && i + 1 >= argc) {
      usageError("missing value for --" + name);
      return false;
    }
    const std::string value = joined ? arg.substr(equals + 1) : argv[++i];
    if (!option->read(value, args)) {
      usageError("invalid value '" + value + "' for --" + name + " (" + option->accepted + ")");
      return false;
    }
  }
  if (args.outDir.empty()) {
    usageError("--out DIR is required");
    return false;
  }
  // The campaign refuses such a path, as the checker's output would split.
  if (args.csvRow && args.outDir.find_first_of("\r\n") != std::string::npos) {
    usageError(
        "--csv-row needs an --out without CR or LF: a conditions file's paths cannot "
        "hold a line end");
    return false;
  }
  const std::uint32_t maxPackets = jbmcheck::simulate::maxPacketsFor(args.settings.framesPerPacket);
  if (args.settings.packets > maxPackets) {
    usageError("--packets may be at most " + std::to_string(maxPackets) + " with " +
               std::to_string(args.settings.framesPerPacket) +
               " frame(s) per packet, so that receive times fit 32 bits");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) {
    return kUsageError;
  }
  if (args.help) {
    std::fputs(usageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kWriteError;
  }
  std::error_code error;
  std::filesystem::create_directories(args.outDir, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create folder %s: %s\n", kProgram, args.outDir.c_str(),
                 error.message().c_str());
    return kWriteError;
  }
  if (!jbmcheck::simulate::writeCondition(args.settings, args.outDir)) {
    return kWriteError;
  }
  if (!args.csvRow) {
    return 0;
  }
  const jbmcheck::simulate::ConditionFiles files = jbmcheck::simulate::conditionFiles(args.outDir);
  const std::string row = jbmcheck::campaign::csvRecord(
      {args.csvRowName, files.profile, std::to_string(args.settings.framesPerPacket), files.netsim,
       std::to_string(8 * jbmcheck::simulate::kSidFrameBytes), files.jbm});
  if (std::fputs(row.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the conditions-file row: %s\n", kProgram,
                 std::strerror(errno));
    return kWriteError;
  }
  return 0;
}
