// The jitter buffer of the simulated codec under test. It plays one 20 ms
// frame per tick and writes one JBM trace line per tick: the frame it played,
// or a filler (concealment of a lost frame, an inserted frame, comfort
// noise). How it chooses its play-out delay is set by a BufferTuning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "tools/simulate/condition.h"
#include "tools/simulate/text_writer.h"

namespace jbmcheck::simulate {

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
  DelayQuantile(std::uint32_t windowSize, std::uint32_t allowedAbove);

  // Adds one delay, clamped to 0 to kMaxDelayMs, dropping the oldest one once
  // the window is full.
  void add(std::int32_t delayMs);

  std::int32_t value() const { return current_; }

 private:
  void remove(std::int32_t bin);
  void settle();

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

// The tuning of the buffer mode and frames per packet of the settings.
BufferTuning tuningFor(const ConditionSettings& s);

// Frame n is due at the tick where tick time - 20 ms * n equals the current
// play-out offset; inserting a frame raises that offset by 20 ms and dropping
// one lowers it by 20 ms.
class JitterBuffer {
 public:
  // Plays frames 0 to `lastSlot`, frame n with RTP timestamp
  // tsStart + 20 * n, on ticks `phaseUs` microseconds past a whole millisecond,
  // and writes the trace lines to `out`, which must outlive the buffer.
  JitterBuffer(const BufferTuning& tuning, std::uint32_t lastSlot, std::uint32_t tsStart,
               std::int64_t phaseUs, TextWriter& out);
  JitterBuffer(const JitterBuffer&) = delete;
  JitterBuffer& operator=(const JitterBuffer&) = delete;

  void receive(const Arrival& arrival) { pending_.push(arrival); }

  // Plays every tick before `limitUs`; every packet that arrives before
  // then must have been passed to receive().
  void playUntil(std::int64_t limitUs);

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

  void start();
  std::int64_t desiredOffsetUs() const;
  Slot& slotAt(std::uint32_t slot) { return ring_[slot & kRingMask]; }
  bool isBuffered(std::uint32_t slot);
  bool isSpeechBuffered(std::uint32_t slot);
  void admitArrivals(std::int64_t nowUs);
  void skipSlot();
  void writeFiller(std::int64_t nowUs, const char* word);
  void playFrame(std::int64_t nowUs);
  void tick();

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

}  // namespace jbmcheck::simulate
