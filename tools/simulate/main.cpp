// jbmcheck-simulate: writes one test condition for the checker into a folder:
// a delay-and-error profile, the network simulator trace of the packets sent
// through it and the JBM trace of a simulated codec that played them out.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/simulate/condition.h"

namespace {

using jbmcheck::simulate::BufferMode;
using jbmcheck::simulate::ConditionSettings;

// Exit status for a command line that can't be used.
constexpr int kUsageError = 2;
// Exit status when the condition could not be written.
constexpr int kWriteError = 1;

constexpr const char* kProgram = "jbmcheck-simulate";

constexpr const char* kUsage =
    "Usage: jbmcheck-simulate --out DIR [options]\n"
    "Writes one test condition into DIR (created if missing): profile.txt (delay-and-error\n"
    "profile, one delay in ms per packet, -1 for a lost packet), netsim.txt (network\n"
    "simulator trace) and jbm.txt (JBM trace of a simulated codec). The same options give\n"
    "the same files. Options take their value as --name=VALUE or --name VALUE.\n"
    "The fifth column of jbm.txt names what was played at each 20 ms tick: SPEECH or SID\n"
    "for a received frame; CONCEALED (frame lost or late), INSERTED (buffer under-run or\n"
    "growth) or CNG (comfort noise in silence) for a tick without a frame.\n"
    "\n"
    "  --out DIR                 output folder (required)\n"
    "  --packets N               number of packets (default 3000)\n"
    "  --frames-per-packet 1|2   speech frames per packet (default 1)\n"
    "  --seed S                  seed of all random draws, 0 to 2^64-1 (default 1)\n"
    "network:\n"
    "  --delay MS                base delay (default 40)\n"
    "  --jitter MS               scale of the random delay part (default 10)\n"
    "  --drift MS                amplitude of the slow sine drift of the delay (default 10)\n"
    "  --drift-period S          period of the drift in seconds (default 60)\n"
    "  --spikes RATE             mean number of delay spikes per 1000 packets (default 0.2)\n"
    "  --spike-height MS         largest spike height (default 250)\n"
    "  --loss PERCENT            share of lost packets, 0 to 50 (default 1)\n"
    "  --burst N                 mean length of a run of lost packets, >= 1 (default 1.5)\n"
    "sender:\n"
    "  --sid PERCENT             share of the time in silence, sent as SID updates of 6 bytes\n"
    "                            every 8th frame; 0 turns DTX off (default 0). Run the\n"
    "                            checker with the SID size 48.\n"
    "  --ts-start N              first RTP timestamp, 0 to 4294967295 (default: from the seed)\n"
    "  --seq-start N             first RTP sequence number, 0 to 65535 (default: from the seed)\n"
    "codec under test:\n"
    "  --buffer MODE             adaptive: follows the delays with margin and hysteresis\n"
    "                            (default); deep: holds the first delay plus --target-depth;\n"
    "                            nervous: follows the last few delays without any margin\n"
    "  --target-depth MS         buffer depth of the deep mode (default 200)\n"
    "  --help                    this text\n"
    "\n"
    "Exit status: 0 written, 1 write error, 2 bad command line.\n";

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

struct Arguments {
  ConditionSettings settings;
  std::string outDir;
  bool help = false;
};

// Reads the value of one option into the settings. Returns false, with a
// message, when the option is unknown or its value is unusable.
bool applyOption(const std::string& name, const std::string& value, Arguments& args) {
  ConditionSettings& s = args.settings;
  std::uint64_t u = 0;
  double d = 0.0;
  const auto bad = [&](const char* range) {
    usageError("invalid value '" + value + "' for --" + name + " (" + range + ")");
    return false;
  };
  if (name == "out") {
    if (value.empty()) {
      return bad("a folder name");
    }
    args.outDir = value;
  } else if (name == "packets") {
    if (!parseUnsigned(value, std::numeric_limits<std::uint32_t>::max(), u) || u < 3) {
      return bad("a whole number of at least 3");
    }
    s.packets = static_cast<std::uint32_t>(u);
  } else if (name == "frames-per-packet") {
    if (value != "1" && value != "2") {
      return bad("1 or 2");
    }
    s.framesPerPacket = value == "1" ? 1 : 2;
  } else if (name == "seed") {
    if (!parseUnsigned(value, std::numeric_limits<std::uint64_t>::max(), u)) {
      return bad("0 to 18446744073709551615");
    }
    s.seed = u;
  } else if (name == "delay") {
    if (!parseNumber(value, 0.0, 2000.0, d)) {
      return bad("0 to 2000 ms");
    }
    s.baseDelayMs = d;
  } else if (name == "jitter") {
    if (!parseNumber(value, 0.0, 1000.0, d)) {
      return bad("0 to 1000 ms");
    }
    s.jitterMs = d;
  } else if (name == "drift") {
    if (!parseNumber(value, 0.0, 1000.0, d)) {
      return bad("0 to 1000 ms");
    }
    s.driftMs = d;
  } else if (name == "drift-period") {
    if (!parseNumber(value, 1.0, 1.0e6, d)) {
      return bad("1 to 1000000 s");
    }
    s.driftPeriodS = d;
  } else if (name == "spikes") {
    if (!parseNumber(value, 0.0, 100.0, d)) {
      return bad("0 to 100 per 1000 packets");
    }
    s.spikesPer1000 = d;
  } else if (name == "spike-height") {
    if (!parseNumber(value, 0.0, 5000.0, d)) {
      return bad("0 to 5000 ms");
    }
    s.spikeHeightMs = d;
  } else if (name == "loss") {
    if (!parseNumber(value, 0.0, 50.0, d)) {
      return bad("0 to 50 percent");
    }
    s.lossPercent = d;
  } else if (name == "burst") {
    if (!parseNumber(value, 1.0, 1000.0, d)) {
      return bad("1 to 1000 packets");
    }
    s.meanBurst = d;
  } else if (name == "sid") {
    if (!parseNumber(value, 0.0, 90.0, d)) {
      return bad("0 to 90 percent");
    }
    s.silencePercent = d;
  } else if (name == "buffer") {
    if (value == "adaptive") {
      s.buffer = BufferMode::kAdaptive;
    } else if (value == "deep") {
      s.buffer = BufferMode::kDeep;
    } else if (value == "nervous") {
      s.buffer = BufferMode::kNervous;
    } else {
      return bad("adaptive, deep or nervous");
    }
  } else if (name == "target-depth") {
    if (!parseUnsigned(value, 5000, u)) {
      return bad("0 to 5000 ms");
    }
    s.targetDepthMs = static_cast<std::int32_t>(u);
  } else if (name == "ts-start") {
    if (!parseUnsigned(value, std::numeric_limits<std::uint32_t>::max(), u)) {
      return bad("0 to 4294967295");
    }
    s.hasTsStart = true;
    s.tsStart = static_cast<std::uint32_t>(u);
  } else if (name == "seq-start") {
    if (!parseUnsigned(value, std::numeric_limits<std::uint16_t>::max(), u)) {
      return bad("0 to 65535");
    }
    s.hasSeqStart = true;
    s.seqStart = static_cast<std::uint16_t>(u);
  } else {
    usageError("unknown option --" + name);
    return false;
  }
  return true;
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
    std::string name;
    std::string value;
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(2, equals - 2);
      value = arg.substr(equals + 1);
    } else {
      name = arg.substr(2);
      if (i + 1 >= argc) {
        usageError("missing value for --" + name);
        return false;
      }
      value = argv[++i];
    }
    if (!applyOption(name, value, args)) {
      return false;
    }
  }
  if (args.outDir.empty()) {
    usageError("--out DIR is required");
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
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : kWriteError;
  }
  std::error_code error;
  std::filesystem::create_directories(args.outDir, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create folder %s: %s\n", kProgram, args.outDir.c_str(),
                 error.message().c_str());
    return kWriteError;
  }
  return jbmcheck::simulate::writeCondition(args.settings, args.outDir) ? 0 : kWriteError;
}
