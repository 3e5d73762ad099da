#include "tools/simulate/condition.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "tools/simulate/text_writer.h"

namespace jbmcheck::simulate {
namespace {

// One speech frame lasts 20 ms; RTP timestamps count milliseconds.
constexpr std::int64_t kFrameMs = 20;
constexpr std::int64_t kMicrosPerMs = 1000;
constexpr std::int64_t kFrameUs = kFrameMs * kMicrosPerMs;
constexpr std::uint32_t kTsPerFrame = 20;

// Delays are clamped to this range; it also bounds the delay histogram.
constexpr std::int32_t kMaxDelayMs = 10000;

// Payload sizes in bytes: a mid-rate speech frame and a SID frame. The checker
// is told that 6-byte payloads are SID frames.
constexpr std::uint16_t kSpeechFrameBytes = 33;
constexpr std::uint16_t kSidFrameBytes = 6;

// In silence the encoder sends a SID update on the first frame and then on
// every 8th frame; the frames in between are not sent at all.
constexpr std::uint32_t kSidInterval = 8;

// Mean length of one talk spurt plus the silence after it.
constexpr double kTalkCycleMs = 6000.0;

// The first and last packets always carry speech, so the trace starts and
// ends with a full packet and its index range covers every packet.
constexpr std::uint32_t kLeadInPackets = 50;
constexpr std::uint32_t kLeadOutPackets = 10;

// Correlation of the random delay part from one packet to the next: queues
// drain slowly, so neighbouring packets see similar delays.
constexpr double kJitterCorrelation = 0.6;

// Spike heights are drawn between this share of the largest height and the
// largest height.
constexpr double kSpikeLowShare = 1.0 / 3.0;

// Streams of the random draws, one per part of the model, so that changing
// one setting leaves the draws of the others as they were.
constexpr std::uint64_t kStartStream = 1;
constexpr std::uint64_t kJitterStream = 2;
constexpr std::uint64_t kSpikeStream = 3;
constexpr std::uint64_t kLossStream = 4;
constexpr std::uint64_t kTalkStream = 5;
constexpr std::uint64_t kDriftStream = 6;

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

// Mixes the seed and a stream number into the seed of that stream.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The raw engine is specified bit for bit by the language; the distributions
// of the standard library are not, so every distribution is built here from
// raw draws with plain arithmetic, giving the same condition with any
// compiler and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }

  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * kTwoToMinus53; }

  bool chance(double probability) { return uniform() < probability; }

  // Close to a standard normal draw: the centred sum of six uniforms scaled
  // to unit variance. Its tails end at about 4.2, which keeps single delays
  // from running away.
  double normal() {
    constexpr int kTerms = 6;
    double sum = 0.0;
    for (int i = 0; i < kTerms; ++i) {
      sum += uniform();
    }
    return (sum - kTerms / 2.0) * kSqrt2;
  }

 private:
  std::mt19937_64 engine_;
};

// A sine from plain arithmetic (range reduction and a Taylor polynomial), so
// that it does not depend on the mathematical library. Accurate to about 1e-9.
double sine(double x) {
  constexpr double kTwoPi = 2.0 * kPi;
  constexpr double kHalfPi = kPi / 2.0;
  double r = x - std::floor(x / kTwoPi + 0.5) * kTwoPi;
  if (r > kHalfPi) {
    r = kPi - r;
  } else if (r < -kHalfPi) {
    r = -kPi - r;
  }
  const double r2 = r * r;
  double sum = 1.0 / 6227020800.0;  // 1/13!
  sum = 1.0 / 39916800.0 - r2 * sum;
  sum = 1.0 / 362880.0 - r2 * sum;
  sum = 1.0 / 5040.0 - r2 * sum;
  sum = 1.0 / 120.0 - r2 * sum;
  sum = 1.0 / 6.0 - r2 * sum;
  sum = 1.0 - r2 * sum;
  return r * sum;
}

struct NetworkSample {
  std::int32_t delayMs = 0;
  bool lost = false;
};

// One network delay per packet: base, slow drift, correlated random jitter
// and occasional spikes, plus bursty loss from a two-state Gilbert-Elliott
// chain (every packet sent in the bad state is lost).
class NetworkModel {
 public:
  explicit NetworkModel(const ConditionSettings& s)
      : settings_(s),
        packetMs_(static_cast<double>(kFrameMs) * s.framesPerPacket),
        jitterRandom_(streamSeed(s.seed, kJitterStream)),
        spikeRandom_(streamSeed(s.seed, kSpikeStream)),
        lossRandom_(streamSeed(s.seed, kLossStream)) {
    Random driftRandom(streamSeed(s.seed, kDriftStream));
    driftPhase_ = driftRandom.uniform() * 2.0 * kPi;
    const double lossShare = s.lossPercent / 100.0;
    badToGood_ = 1.0 / s.meanBurst;
    goodToBad_ = lossShare >= 1.0 ? 1.0 : badToGood_ * lossShare / (1.0 - lossShare);
    innovationScale_ = std::sqrt(1.0 - kJitterCorrelation * kJitterCorrelation);
  }

  NetworkSample next(std::uint32_t packet) {
    NetworkSample sample;
    const double sendMs = packetMs_ * packet;

    correlated_ = kJitterCorrelation * correlated_ + innovationScale_ * jitterRandom_.normal();
    const double jitter = settings_.jitterMs * std::fabs(correlated_);

    // After a spike the packets queued behind it arrive back to back, so its
    // extra delay falls by one packet interval per packet.
    spikeMs_ = spikeMs_ > packetMs_ ? spikeMs_ - packetMs_ : 0.0;
    if (spikeRandom_.chance(settings_.spikesPer1000 / 1000.0)) {
      const double low = settings_.spikeHeightMs * kSpikeLowShare;
      const double height = low + spikeRandom_.uniform() * (settings_.spikeHeightMs - low);
      if (height > spikeMs_) {
        spikeMs_ = height;
      }
    }

    const double periodMs = settings_.driftPeriodS * 1000.0;
    const double drift = settings_.driftMs * sine(2.0 * kPi * sendMs / periodMs + driftPhase_);

    const double delay = settings_.baseDelayMs + drift + jitter + spikeMs_;
    const double rounded = std::floor(delay + 0.5);
    if (rounded <= 0.0) {
      sample.delayMs = 0;
    } else if (rounded >= kMaxDelayMs) {
      sample.delayMs = kMaxDelayMs;
    } else {
      sample.delayMs = static_cast<std::int32_t>(rounded);
    }

    // The first packet always gets through, so that the receiver has a start.
    if (packet != 0) {
      bad_ = bad_ ? !lossRandom_.chance(badToGood_) : lossRandom_.chance(goodToBad_);
    }
    sample.lost = bad_;
    return sample;
  }

 private:
  const ConditionSettings& settings_;
  double packetMs_;
  Random jitterRandom_;
  Random spikeRandom_;
  Random lossRandom_;
  double driftPhase_ = 0.0;
  double goodToBad_ = 0.0;
  double badToGood_ = 1.0;
  double innovationScale_ = 0.0;
  double correlated_ = 0.0;
  double spikeMs_ = 0.0;
  bool bad_ = false;
};

// Talk spurts and silence periods with geometrically distributed lengths,
// decided per packet.
class Talker {
 public:
  explicit Talker(const ConditionSettings& s)
      : packets_(s.packets), random_(streamSeed(s.seed, kTalkStream)) {
    const double packetMs = static_cast<double>(kFrameMs) * s.framesPerPacket;
    const double silenceMs = kTalkCycleMs * s.silencePercent / 100.0;
    const double speechMs = kTalkCycleMs - silenceMs;
    enabled_ = s.silencePercent > 0.0;
    toSilence_ = speechMs <= packetMs ? 1.0 : packetMs / speechMs;
    toSpeech_ = silenceMs <= packetMs ? 1.0 : packetMs / silenceMs;
  }

  bool nextIsSpeech(std::uint32_t packet) {
    if (!enabled_ || packet < kLeadInPackets || packet + kLeadOutPackets >= packets_) {
      silent_ = false;
      return true;
    }
    silent_ = silent_ ? !random_.chance(toSpeech_) : random_.chance(toSilence_);
    return !silent_;
  }

 private:
  std::uint32_t packets_;
  Random random_;
  bool enabled_ = false;
  double toSilence_ = 0.0;
  double toSpeech_ = 1.0;
  bool silent_ = false;
};

enum class FrameKind : std::uint8_t { kSpeech, kSid };

// A received packet, waiting in the network until its receive time.
struct Arrival {
  std::int32_t rcvMs = 0;
  std::uint32_t firstSlot = 0;  // frame number of its first frame
  std::uint16_t seq = 0;
  std::uint8_t frameCount = 0;
  FrameKind kind = FrameKind::kSpeech;
};

// Earliest receive time first; the frame number breaks ties, so the order is
// total and does not depend on the heap implementation.
struct LaterArrival {
  bool operator()(const Arrival& a, const Arrival& b) const {
    if (a.rcvMs != b.rcvMs) {
      return a.rcvMs > b.rcvMs;
    }
    return a.firstSlot > b.firstSlot;
  }
};

// A sliding window over the last delays that answers "the delay exceeded by
// at most `allowedAbove` of them" in amortised constant time, from a
// millisecond histogram and a pointer that only walks as far as the quantile
// moves.
class DelayQuantile {
 public:
  DelayQuantile(std::uint32_t windowSize, std::uint32_t allowedAbove)
      : histogram_(static_cast<std::size_t>(kMaxDelayMs) + 1, 0),
        window_(windowSize, 0),
        allowedAbove_(allowedAbove) {}

  void add(std::int32_t delayMs) {
    const std::int32_t bin = delayMs < 0 ? 0 : (delayMs > kMaxDelayMs ? kMaxDelayMs : delayMs);
    if (count_ == window_.size()) {
      remove(window_[next_]);
    } else {
      ++count_;
    }
    window_[next_] = bin;
    next_ = next_ + 1 == window_.size() ? 0 : next_ + 1;
    ++histogram_[static_cast<std::size_t>(bin)];
    if (bin > current_) {
      ++above_;
    }
    settle();
  }

  std::int32_t value() const { return current_; }

 private:
  void remove(std::int32_t bin) {
    --histogram_[static_cast<std::size_t>(bin)];
    if (bin > current_) {
      --above_;
    }
  }

  // Restores: at most `allowedAbove_` values lie above the current bin, and
  // more than that lie at or above it. Until the window holds more values
  // than may lie above, the largest one stands for the quantile, so that the
  // first packets do not make the buffer shrink to nothing.
  void settle() {
    if (count_ <= allowedAbove_) {
      current_ = 0;
      for (std::size_t i = 0; i < count_; ++i) {
        current_ = window_[i] > current_ ? window_[i] : current_;
      }
      above_ = 0;
      return;
    }
    while (above_ > allowedAbove_) {
      ++current_;
      above_ -= histogram_[static_cast<std::size_t>(current_)];
    }
    while (current_ > 0 &&
           above_ + histogram_[static_cast<std::size_t>(current_)] <= allowedAbove_) {
      above_ += histogram_[static_cast<std::size_t>(current_)];
      --current_;
    }
  }

  std::vector<std::uint32_t> histogram_;
  std::vector<std::int32_t> window_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  std::uint32_t allowedAbove_;
  std::int32_t current_ = 0;
  std::uint32_t above_ = 0;  // values in bins above current_
};

struct BufferTuning {
  // Delays of this many received packets, of which at most `allowedAbove`
  // may exceed the target delay.
  std::uint32_t windowPackets = 2000;
  std::uint32_t allowedAbove = 20;
  std::int32_t marginMs = 15;      // added to the target delay
  std::int32_t startExtraMs = 35;  // above the first packet's delay at start
  std::int32_t hysteresisMs = 10;  // excess tolerated before removing a frame
  // Ticks that must pass after an insertion or removal in speech before the
  // next one; silence is adapted in at once.
  std::uint32_t minTicksBetweenChanges = 50;
  // Frames inserted in a row when the buffer runs dry, before the missing
  // frame is given up as lost.
  std::uint32_t maxUnderrunInserts = 1;
  bool fixedDelay = false;  // holds the first delay plus startExtraMs
};

BufferTuning tuningFor(const ConditionSettings& s) {
  BufferTuning t;
  switch (s.buffer) {
    case BufferMode::kAdaptive:
      // With two frames per packet the second frame of every packet already
      // waits 20 ms longer than the first, so a smaller margin and
      // hysteresis keep the delay in line with one frame per packet.
      if (s.framesPerPacket == 2) {
        t.marginMs = 10;
        t.hysteresisMs = 5;
      }
      t.startExtraMs = t.marginMs + static_cast<std::int32_t>(kFrameMs);
      break;
    case BufferMode::kDeep:
      t.fixedDelay = true;
      t.startExtraMs = s.targetDepthMs;
      break;
    case BufferMode::kNervous:
      t.windowPackets = 8;
      t.allowedAbove = 0;
      t.marginMs = 0;
      t.startExtraMs = 0;
      t.hysteresisMs = 0;
      t.minTicksBetweenChanges = 0;
      break;
  }
  return t;
}

// The jitter buffer of the simulated codec. It plays one 20 ms frame per
// tick and writes one JBM trace line per tick: the frame it played, or a
// filler (concealment of a lost frame, an inserted frame, comfort noise).
// Frame n is due at the tick where tick time - 20 ms * n equals the current
// play-out offset; inserting a frame raises that offset by 20 ms and dropping
// one lowers it by 20 ms.
class JitterBuffer {
 public:
  JitterBuffer(const BufferTuning& tuning, std::uint32_t lastSlot, std::uint32_t tsStart,
               std::int64_t phaseUs, TextWriter& out)
      : tuning_(tuning),
        lastSlot_(lastSlot),
        tsStart_(tsStart),
        phaseUs_(phaseUs),
        out_(out),
        quantile_(tuning.windowPackets, tuning.allowedAbove),
        ring_(kRingSize) {}

  void receive(const Arrival& arrival) { pending_.push(arrival); }

  // Plays every tick before `limitUs`; every packet that arrives before
  // then must have been passed to receive().
  void playUntil(std::int64_t limitUs) {
    while (!done_) {
      if (!started_) {
        if (pending_.empty() || pending_.top().rcvMs * kMicrosPerMs >= limitUs) {
          return;
        }
        start();
      }
      if (nextTickUs_ >= limitUs) {
        return;
      }
      tick();
    }
  }

  void playToEnd() { playUntil(std::numeric_limits<std::int64_t>::max()); }

 private:
  // Frames further ahead of the next frame to play than this are dropped on
  // arrival; with delays of at most 10 s no frame comes near it.
  static constexpr std::size_t kRingSize = std::size_t{1} << 16;
  static constexpr std::uint32_t kRingMask = kRingSize - 1;

  struct Slot {
    std::int32_t rcvMs = 0;
    std::uint16_t seq = 0;
    FrameKind kind = FrameKind::kSpeech;
    bool present = false;
  };

  void start() {
    const Arrival& first = pending_.top();
    nextSlot_ = first.firstSlot;
    const std::int64_t firstDelayMs =
        first.rcvMs - static_cast<std::int64_t>(first.firstSlot) * kFrameMs;
    fixedOffsetUs_ = (firstDelayMs + tuning_.startExtraMs) * kMicrosPerMs;
    nextTickUs_ = (first.rcvMs + tuning_.startExtraMs) * kMicrosPerMs + phaseUs_;
    started_ = true;
  }

  std::int64_t desiredOffsetUs() const {
    if (tuning_.fixedDelay) {
      return fixedOffsetUs_;
    }
    return static_cast<std::int64_t>(quantile_.value() + tuning_.marginMs) * kMicrosPerMs;
  }

  Slot& slotAt(std::uint32_t slot) { return ring_[slot & kRingMask]; }

  bool isBuffered(std::uint32_t slot) {
    return slot <= lastSlot_ && slot - nextSlot_ < kRingSize && slotAt(slot).present;
  }

  bool isSpeechBuffered(std::uint32_t slot) {
    return isBuffered(slot) && slotAt(slot).kind == FrameKind::kSpeech;
  }

  void admitArrivals(std::int64_t nowUs) {
    while (!pending_.empty() && pending_.top().rcvMs * kMicrosPerMs <= nowUs) {
      const Arrival a = pending_.top();
      pending_.pop();
      quantile_.add(
          static_cast<std::int32_t>(a.rcvMs - static_cast<std::int64_t>(a.firstSlot) * kFrameMs));
      for (std::uint32_t j = 0; j < a.frameCount; ++j) {
        const std::uint32_t slot = a.firstSlot + j;
        // A frame whose turn has passed is late: it was received but is
        // never played.
        if (slot < nextSlot_ || slot - nextSlot_ >= kRingSize) {
          continue;
        }
        Slot& s = slotAt(slot);
        s.rcvMs = a.rcvMs;
        s.seq = a.seq;
        s.kind = a.kind;
        s.present = true;
        ++buffered_;
      }
    }
  }

  void skipSlot() {
    if (isBuffered(nextSlot_)) {
      slotAt(nextSlot_).present = false;
      --buffered_;
    }
    ++nextSlot_;
  }

  void writeFiller(std::int64_t nowUs, const char* word) {
    out_.putUnsigned(lastSeq_);
    out_.putText(";-1;-1;");
    out_.putMicrosAsMillis(nowUs);
    out_.putChar(';');
    out_.putText(word);
    out_.putChar('\n');
  }

  void playFrame(std::int64_t nowUs) {
    const Slot& s = slotAt(nextSlot_);
    const std::uint32_t ts = tsStart_ + nextSlot_ * kTsPerFrame;
    out_.putUnsigned(s.seq);
    out_.putChar(';');
    out_.putUnsigned(ts);
    out_.putChar(';');
    out_.putSigned(s.rcvMs);
    out_.putChar(';');
    out_.putMicrosAsMillis(nowUs);
    out_.putChar(';');
    out_.putText(s.kind == FrameKind::kSid ? "SID" : "SPEECH");
    out_.putChar('\n');
    lastSeq_ = s.seq;
    inSilence_ = s.kind == FrameKind::kSid;
    underrunInserts_ = 0;
    skipSlot();
  }

  void tick() {
    const std::int64_t nowUs = nextTickUs_;
    admitArrivals(nowUs);
    if (nextSlot_ > lastSlot_) {
      done_ = true;
      return;
    }
    nextTickUs_ += kFrameUs;
    if (ticksSinceChange_ != std::numeric_limits<std::uint32_t>::max()) {
      ++ticksSinceChange_;
    }

    const std::int64_t offsetUs = nowUs - static_cast<std::int64_t>(nextSlot_) * kFrameUs;
    const std::int64_t desiredUs = desiredOffsetUs();
    if (inSilence_) {
      // In silence one more or one less comfort noise frame goes unheard, so
      // the offset follows the target at once.
      if (offsetUs < desiredUs) {
        writeFiller(nowUs, "CNG");
        return;
      }
      if (offsetUs - kFrameUs >= desiredUs && !isBuffered(nextSlot_)) {
        skipSlot();
      }
    } else if (ticksSinceChange_ > tuning_.minTicksBetweenChanges) {
      if (offsetUs < desiredUs) {
        ticksSinceChange_ = 0;
        writeFiller(nowUs, "INSERTED");
        return;
      }
      // Drop a frame only when the one after it is already here, so that the
      // removal cannot cause an under-run.
      if (offsetUs - kFrameUs >= desiredUs + tuning_.hysteresisMs * kMicrosPerMs &&
          isSpeechBuffered(nextSlot_) && isSpeechBuffered(nextSlot_ + 1)) {
        ticksSinceChange_ = 0;
        skipSlot();
      }
    }

    if (isBuffered(nextSlot_)) {
      playFrame(nowUs);
      return;
    }
    if (inSilence_) {
      writeFiller(nowUs, "CNG");
      skipSlot();
      return;
    }
    if (buffered_ > 0) {
      // Later frames are here, so this one is taken as lost.
      writeFiller(nowUs, "CONCEALED");
      skipSlot();
      return;
    }
    if (underrunInserts_ < tuning_.maxUnderrunInserts) {
      ++underrunInserts_;
      ticksSinceChange_ = 0;
      writeFiller(nowUs, "INSERTED");
      return;
    }
    writeFiller(nowUs, "CONCEALED");
    skipSlot();
  }

  const BufferTuning tuning_;
  const std::uint32_t lastSlot_;
  const std::uint32_t tsStart_;
  const std::int64_t phaseUs_;
  TextWriter& out_;
  DelayQuantile quantile_;
  std::vector<Slot> ring_;
  std::priority_queue<Arrival, std::vector<Arrival>, LaterArrival> pending_;

  bool started_ = false;
  bool done_ = false;
  std::int64_t nextTickUs_ = 0;
  std::int64_t fixedOffsetUs_ = 0;
  std::uint32_t nextSlot_ = 0;  // the next frame to play
  std::uint32_t buffered_ = 0;  // frames held at or after nextSlot_
  std::uint16_t lastSeq_ = 0;
  bool inSilence_ = false;  // the last frame played was a SID frame
  std::uint32_t underrunInserts_ = 0;
  std::uint32_t ticksSinceChange_ = 0;
};

void writeNetSimLine(TextWriter& out, std::uint32_t slot, std::uint16_t seq, std::uint32_t ts,
                     std::int32_t rcvMs, std::uint16_t bytes) {
  out.putUnsigned(slot);
  out.putChar(';');
  out.putUnsigned(seq);
  out.putChar(';');
  out.putUnsigned(ts);
  out.putChar(';');
  out.putSigned(rcvMs);
  out.putChar(';');
  out.putUnsigned(bytes);
  out.putChar('\n');
}

}  // namespace

std::uint32_t maxPacketsFor(std::uint32_t framesPerPacket) {
  const std::int64_t packetMs = kFrameMs * framesPerPacket;
  return static_cast<std::uint32_t>((std::numeric_limits<std::int32_t>::max() - kMaxDelayMs) /
                                    packetMs);
}

bool writeCondition(const ConditionSettings& settings, const std::string& outDir) {
  TextWriter profile;
  TextWriter netSim;
  TextWriter jbm;
  if (!profile.open(outDir + "/profile.txt") || !netSim.open(outDir + "/netsim.txt") ||
      !jbm.open(outDir + "/jbm.txt")) {
    return false;
  }
  netSim.putText("# index;rtpSeqNo;rtpTs;rcvTime;frameSize\n");
  jbm.putText("# rtpSeqNo;rtpTs;rcvTime;playTime;frameType\n");

  Random startRandom(streamSeed(settings.seed, kStartStream));
  const auto drawnTs = static_cast<std::uint32_t>(startRandom.bits() >> 32);
  const auto drawnSeq = static_cast<std::uint16_t>(startRandom.bits() >> 48);
  const auto phaseUs = static_cast<std::int64_t>(startRandom.bits() % kFrameUs);
  const std::uint32_t tsStart = settings.hasTsStart ? settings.tsStart : drawnTs;
  std::uint16_t seq = settings.hasSeqStart ? settings.seqStart : drawnSeq;

  const std::uint32_t fpp = settings.framesPerPacket;
  const std::int64_t packetMs = kFrameMs * fpp;
  NetworkModel network(settings);
  Talker talker(settings);
  JitterBuffer buffer(tuningFor(settings), settings.packets * fpp - 1, tsStart, phaseUs, jbm);

  bool silentBefore = false;
  std::uint32_t silenceStartSlot = 0;
  for (std::uint32_t packet = 0; packet < settings.packets; ++packet) {
    const NetworkSample sample = network.next(packet);
    profile.putSigned(sample.lost ? -1 : sample.delayMs);
    profile.putChar('\n');

    const std::uint32_t firstSlot = packet * fpp;
    const bool speech = talker.nextIsSpeech(packet);
    if (!speech && !silentBefore) {
      silenceStartSlot = firstSlot;
    }
    silentBefore = !speech;
    std::uint32_t frameCount = fpp;
    if (!speech) {
      frameCount = (firstSlot - silenceStartSlot) % kSidInterval == 0 ? 1 : 0;
    }

    const std::int64_t sendMs = packetMs * packet;
    if (frameCount != 0) {
      const auto rcvMs = static_cast<std::int32_t>(sample.lost ? -1 : sendMs + sample.delayMs);
      for (std::uint32_t j = 0; j < frameCount; ++j) {
        const std::uint32_t slot = firstSlot + j;
        writeNetSimLine(netSim, slot, seq, tsStart + slot * kTsPerFrame, rcvMs,
                        speech ? kSpeechFrameBytes : kSidFrameBytes);
      }
      if (!sample.lost) {
        Arrival arrival;
        arrival.rcvMs = rcvMs;
        arrival.firstSlot = firstSlot;
        arrival.seq = seq;
        arrival.frameCount = static_cast<std::uint8_t>(frameCount);
        arrival.kind = speech ? FrameKind::kSpeech : FrameKind::kSid;
        buffer.receive(arrival);
      }
      ++seq;
    }
    // Nothing sent later can arrive before the next packet is sent.
    buffer.playUntil((sendMs + packetMs) * kMicrosPerMs);
  }
  buffer.playToEnd();

  // All three files are complete under their temporary names before the
  // first one replaces an earlier condition, so a write failure leaves the
  // folder as it was.
  if (!profile.finish() || !netSim.finish() || !jbm.finish()) {
    return false;
  }
  return profile.publish() && netSim.publish() && jbm.publish();
}

}  // namespace jbmcheck::simulate
