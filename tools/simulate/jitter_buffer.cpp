#include "tools/simulate/jitter_buffer.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "tools/simulate/condition.h"
#include "tools/simulate/text_writer.h"
#include "tools/simulate/timing.h"

namespace jbmcheck::simulate {

DelayQuantile::DelayQuantile(std::uint32_t windowSize, std::uint32_t allowedAbove)
    : histogram_(static_cast<std::size_t>(kMaxDelayMs) + 1, 0),
      window_(windowSize, 0),
      allowedAbove_(allowedAbove) {}

void DelayQuantile::add(std::int32_t delayMs) {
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

void DelayQuantile::remove(std::int32_t bin) {
  --histogram_[static_cast<std::size_t>(bin)];
  if (bin > current_) {
    --above_;
  }
}

// Restores: at most `allowedAbove_` values lie above the current bin, and
// more than that lie at or above it. Until the window holds more values
// than may lie above, the largest one stands for the quantile, so that the
// first packets do not make the buffer shrink to nothing.
void DelayQuantile::settle() {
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
  while (current_ > 0 && above_ + histogram_[static_cast<std::size_t>(current_)] <= allowedAbove_) {
    above_ += histogram_[static_cast<std::size_t>(current_)];
    --current_;
  }
}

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

JitterBuffer::JitterBuffer(const BufferTuning& tuning, std::uint32_t lastSlot,
                           std::uint32_t tsStart, std::int64_t phaseUs, TextWriter& out)
    : tuning_(tuning),
      lastSlot_(lastSlot),
      tsStart_(tsStart),
      phaseUs_(phaseUs),
      out_(out),
      quantile_(tuning.windowPackets, tuning.allowedAbove),
      ring_(kRingSize) {}

void JitterBuffer::playUntil(std::int64_t limitUs) {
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

void JitterBuffer::start() {
  const Arrival& first = pending_.top();
  nextSlot_ = first.firstSlot;
  const std::int64_t firstDelayMs =
      first.rcvMs - static_cast<std::int64_t>(first.firstSlot) * kFrameMs;
  fixedOffsetUs_ = (firstDelayMs + tuning_.startExtraMs) * kMicrosPerMs;
  nextTickUs_ = (first.rcvMs + tuning_.startExtraMs) * kMicrosPerMs + phaseUs_;
  started_ = true;
}

std::int64_t JitterBuffer::desiredOffsetUs() const {
  if (tuning_.fixedDelay) {
    return fixedOffsetUs_;
  }
  return static_cast<std::int64_t>(quantile_.value() + tuning_.marginMs) * kMicrosPerMs;
}

bool JitterBuffer::isBuffered(std::uint32_t slot) {
  return slot <= lastSlot_ && slot - nextSlot_ < kRingSize && slotAt(slot).present;
}

bool JitterBuffer::isSpeechBuffered(std::uint32_t slot) {
  return isBuffered(slot) && slotAt(slot).kind == FrameKind::kSpeech;
}

void JitterBuffer::admitArrivals(std::int64_t nowUs) {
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

void JitterBuffer::skipSlot() {
  if (isBuffered(nextSlot_)) {
    slotAt(nextSlot_).present = false;
    --buffered_;
  }
  ++nextSlot_;
}

void JitterBuffer::writeFiller(std::int64_t nowUs, const char* word) {
  out_.putUnsigned(lastSeq_);
  out_.putText(";-1;-1;");
  out_.putMicrosAsMillis(nowUs);
  out_.putChar(';');
  out_.putText(word);
  out_.putChar('\n');
}

void JitterBuffer::playFrame(std::int64_t nowUs) {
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

void JitterBuffer::tick() {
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

}  // namespace jbmcheck::simulate
