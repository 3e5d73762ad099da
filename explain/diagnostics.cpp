#include "explain/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "driver/result_format.h"
#include "evaluation/evaluation.h"
#include "input/control_escapes.h"

namespace jbmcheck::campaign {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kPercent = 100.0;

// A profile fits a trace when the delays of at least this share of the
// entries it covers differ from its values by one common offset. A profile
// of the trace fits every entry; one of another condition, or of the same
// network a few packets off, hardly any.
constexpr double kFittingShare = 0.95;

// A trace of two frames per packet has every other pair of consecutive
// entries in one packet, one of a frame per packet none: a quarter lies
// between, clear of losses and silences on either side.
constexpr double kTwoFramesShare = 0.25;

// The JBM trace should play the frames of the whole netSim trace; a trace
// that covers less than this share of its media time is flagged.
constexpr double kCoveredShare = 0.90;

// The sizes in bytes that a SID frame can have (8 to 56 bits).
constexpr std::uint16_t kLargestSidSize = 7;

// The timestamp of a netSim entry from the first one's: the difference on 32
// bits, taken as signed, so that a trace that wraps its timestamp goes on
// counting past the wrap.
std::int64_t mediaUnits(const std::vector<NetSimEntry>& netSim, std::size_t position) {
  return static_cast<std::int32_t>(netSim[position].rtpTs - netSim.front().rtpTs);
}

// The media time of `units` timestamp units, in seconds: netSimMediaTime and
// jbmMediaTime.
double secondsOf(std::int64_t units) { return static_cast<double>(units) / kRtpClockRate; }

// The smallest and largest of some media times, as timestamp units. The
// conversion to seconds keeps their order, so the earliest and latest times
// of many entries are those of their smallest and largest units: only those
// two are converted.
struct UnitSpan {
  bool any = false;
  std::int64_t low = 0;
  std::int64_t high = 0;

  void add(std::int64_t units) {
    low = any ? std::min(low, units) : units;
    high = any ? std::max(high, units) : units;
    any = true;
  }
};

// What the diagnostics read of a condition's traces, each list read once for
// all: the media spans of the netSim entries, of the JBM entries that have a
// timestamp and of those of them that also have a receive time (the timeline
// and the coverage note); the pairs of consecutive netSim entries, SID entries
// left out, and those of them that share a sequence number with timestamps
// one frame apart (the frames per packet the trace shows); and the SID sizes
// of its entries (the SID size note). A SID frame travels alone in its packet
// whatever the frames per packet, so a trace of two frames per packet that is
// mostly silence would otherwise look like one of a frame per packet.
struct TraceSurvey {
  UnitSpan netSim;
  UnitSpan jbm;
  UnitSpan jbmReceived;
  std::size_t speechPairs = 0;
  std::size_t twoFramePairs = 0;
  bool anySid = false;
  std::size_t sizeCounts[kLargestSidSize + 1] = {};  // of entries of 1 to 7 bytes
};

TraceSurvey surveyTraces(const ConditionData& data) {
  TraceSurvey survey;
  const std::vector<NetSimEntry>& netSim = data.netSim;
  const NetSimEntry* lastSpeech = nullptr;
  for (std::size_t k = 0; k < netSim.size(); ++k) {
    const NetSimEntry& entry = netSim[k];
    survey.netSim.add(mediaUnits(netSim, k));
    if (!entry.isSid) {
      if (lastSpeech != nullptr) {
        ++survey.speechPairs;
        if (entry.rtpSeqNo == lastSpeech->rtpSeqNo &&
            entry.rtpTs - lastSpeech->rtpTs == kFrameDuration) {
          ++survey.twoFramePairs;
        }
      }
      lastSpeech = &entry;
    }
    survey.anySid = survey.anySid || entry.isSid;
    if (entry.frameSize >= 1 && entry.frameSize <= kLargestSidSize) {
      ++survey.sizeCounts[entry.frameSize];
    }
  }
  const auto origin = static_cast<std::int64_t>(netSim.front().rtpTs);
  for (const JbmTraceEntry& entry : data.jbm) {
    if (entry.rtpTs < 0) continue;
    survey.jbm.add(entry.rtpTs - origin);
    if (entry.rcvTime >= 0) survey.jbmReceived.add(entry.rtpTs - origin);
  }
  return survey;
}

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The frames per packet that the netSim trace shows: 2 when enough pairs of
// consecutive entries, SID entries left out, share a sequence number with
// timestamps one frame apart.
std::uint32_t framesPerPacketOfTrace(const TraceSurvey& survey) {
  return share(survey.twoFramePairs, survey.speechPairs) >= kTwoFramesShare ? 2 : 1;
}

// How an entry of the netSim trace compares with the profile (see
// checkProfileFit).
enum class Fit { notCovered, lostInOne, lostInBoth, received };

// The entry at `k` against the profile's value for its packet, with
// `framesPerPacket` frames a packet counted from the trace's first index. For
// an entry received in both, `offset` is its network delay (receive time
// minus the packet's send time, the timestamp of its first frame) minus the
// profile's value.
// REQUIRES: framesPerPacket is 1 or 2 (as framesPerPacketOfTrace gives it).
Fit fitOf(const ConditionData& data, std::uint32_t framesPerPacket, std::size_t k,
          std::int64_t& offset) {
  const std::vector<NetSimEntry>& netSim = data.netSim;
  const std::uint32_t first = netSim.front().index;
  const NetSimEntry& entry = netSim[k];
  if (entry.index < first) return Fit::notCovered;
  // One or two frames a packet: a shift in place of a division, which would
  // cost more than the rest of the comparison.
  const std::uint32_t shift = framesPerPacket == 2 ? 1 : 0;
  const std::uint64_t packet = (entry.index - first) >> shift;
  if (packet >= data.profile.size()) return Fit::notCovered;
  const std::int32_t value = data.profile[packet];
  const bool lostInProfile = value < 0;
  const bool lostInTrace = entry.rcvTime < 0;
  if (lostInProfile && lostInTrace) return Fit::lostInBoth;
  if (lostInProfile || lostInTrace) return Fit::lostInOne;
  const std::int64_t frameInPacket = (entry.index - first) & shift;
  // The checker's timestamps count milliseconds (kRtpClockRate).
  const std::int64_t sent = mediaUnits(netSim, k) - frameInPacket * kFrameDuration;
  offset = static_cast<std::int64_t>(entry.rcvTime) - sent - value;
  return Fit::received;
}

// Whether the receive times of the netSim trace follow the profile: each
// entry of a packet the profile covers is compared with the profile's value.
// Lost in both counts as fitting; received in both fits when its offset (see
// fitOf) is the most common one, the smallest of those on a tie.
void checkProfileFit(const ConditionData& data, std::uint32_t framesPerPacket,
                     std::vector<Note>& notes) {
  const std::size_t entries = data.netSim.size();
  std::size_t compared = 0;
  std::size_t lostInBoth = 0;
  // A profile that fits has one offset for nearly every entry: the profile
  // fits as soon as some offset is common enough, as the most common one is
  // at least as common, and no list of the offsets or sort is needed. That
  // offset is nearly always the first entry's, counted in the first pass; the
  // vote of Boyer and Moore in the same pass finds the majority, if there is
  // one, for a second pass to count.
  bool anyReceived = false;
  std::int64_t firstOffset = 0;
  std::size_t firstCount = 0;
  std::int64_t candidate = 0;
  std::size_t votes = 0;
  for (std::size_t k = 0; k < entries; ++k) {
    std::int64_t offset = 0;
    const Fit fit = fitOf(data, framesPerPacket, k, offset);
    if (fit == Fit::notCovered) continue;
    ++compared;
    if (fit == Fit::lostInBoth) ++lostInBoth;
    if (fit != Fit::received) continue;
    if (!anyReceived) firstOffset = offset;
    anyReceived = true;
    if (offset == firstOffset) ++firstCount;
    if (votes == 0) candidate = offset;
    if (offset == candidate) {
      ++votes;
    } else {
      --votes;
    }
  }
  if (compared == 0) return;
  if (share(lostInBoth + firstCount, compared) >= kFittingShare) return;
  std::size_t candidateCount = 0;
  for (std::size_t k = 0; k < entries; ++k) {
    std::int64_t offset = 0;
    if (fitOf(data, framesPerPacket, k, offset) == Fit::received && offset == candidate) {
      ++candidateCount;
    }
  }
  if (share(lostInBoth + candidateCount, compared) >= kFittingShare) return;

  std::vector<std::int64_t> offsets;
  for (std::size_t k = 0; k < entries; ++k) {
    std::int64_t offset = 0;
    if (fitOf(data, framesPerPacket, k, offset) == Fit::received) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  std::int64_t commonOffset = 0;
  std::size_t commonCount = 0;
  for (std::size_t k = 0, end = 0; k < offsets.size(); k = end) {
    for (end = k; end < offsets.size() && offsets[end] == offsets[k];) ++end;
    if (end - k > commonCount) {
      commonCount = end - k;
      commonOffset = offsets[k];
    }
  }
  const std::size_t fitting = lostInBoth + commonCount;
  if (share(fitting, compared) >= kFittingShare) return;
  notes.push_back(
      {NoteKind::profileFit,
       noteText(NoteKind::profileFit,
                printed("the network delays of the netSim trace follow the profile for %.1f %% of "
                        "the %zu entries it covers (%zu with receive time - timestamp - profile "
                        "value = %lld ms, the most common difference, %zu lost in both)",
                        share(fitting, compared) * kPercent, compared, commonCount,
                        static_cast<long long>(commonOffset), lostInBoth))});
}

void checkProfileLength(const ConditionData& data, std::uint32_t packetCount,
                        std::uint32_t traceFramesPerPacket, std::vector<Note>& notes) {
  if (packetCount <= data.profile.size()) return;
  // A count made large by too few frames per packet is the other note's. The
  // count at the trace's frames per packet is the checker's own; it can only
  // be refused where it is larger than the profile, which is this note's.
  std::uint32_t countOfTrace = 0;
  if (traceFramesPerPacket != data.framesPerPacket &&
      computePacketCount(data.netSim, data.profile.size(), traceFramesPerPacket, countOfTrace) &&
      countOfTrace <= data.profile.size()) {
    return;
  }
  notes.push_back(
      {NoteKind::shortProfile,
       noteText(NoteKind::shortProfile,
                printed("the profile holds %zu values, but the reference model runs over %u "
                        "packets (netSim packet indices %u to %u, %u frame%s per packet): it takes "
                        "the values again from the profile's start for the last %zu packets",
                        data.profile.size(), packetCount, data.netSim.front().index,
                        data.netSim.back().index, data.framesPerPacket,
                        data.framesPerPacket == 1 ? "" : "s",
                        static_cast<std::size_t>(packetCount) - data.profile.size()))});
}

void checkFramesPerPacket(const ConditionData& data, std::uint32_t traceFramesPerPacket,
                          const TraceSurvey& survey, std::vector<Note>& notes) {
  if (traceFramesPerPacket == data.framesPerPacket) return;
  const std::size_t pairs = survey.twoFramePairs;
  const std::size_t allPairs = survey.speechPairs;
  notes.push_back(
      {NoteKind::framesPerPacket,
       noteText(
           NoteKind::framesPerPacket,
           printed("framesPerPacket is %u, but %zu of the %zu pairs of consecutive netSim "
                   "entries%s (%.1f %%) share a sequence number with timestamps 20 ms apart, "
                   "as in a trace of %s",
                   data.framesPerPacket, pairs, allPairs,
                   survey.anySid ? " without SID frames" : "", share(pairs, allPairs) * kPercent,
                   traceFramesPerPacket == 2 ? "two frames per packet" : "one frame per packet"))});
}

void checkSidSizes(const ConditionData& data, const TraceSurvey& survey, std::vector<Note>& notes) {
  if (survey.anySid) return;
  std::vector<std::pair<std::uint16_t, std::size_t>> smallSizes;
  for (std::uint16_t size = 1; size <= kLargestSidSize; ++size) {
    if (survey.sizeCounts[size] != 0) smallSizes.emplace_back(size, survey.sizeCounts[size]);
  }
  if (smallSizes.empty()) return;
  std::string given;
  for (const std::uint16_t size : data.sidFrameSizes) {
    given += (given.empty() ? "" : ", ") + printed("%u", static_cast<unsigned>(size) * 8u);
  }
  std::string found;
  for (const auto& [size, count] : smallSizes) {
    found += (found.empty() ? "" : ", ") +
             printed("%zu of %u bits", count, static_cast<unsigned>(size) * 8u);
  }
  notes.push_back(
      {NoteKind::sidSize,
       noteText(NoteKind::sidSize, "no netSim entry has the SID frame size given (" + given +
                                       " bits), but entries of a size that SID frames have do (" +
                                       found + "): they are counted as speech")});
}

void checkCoverage(const TraceSurvey& spans, std::vector<Note>& notes) {
  const UnitSpan& net = spans.netSim;
  const double netFirst = std::min(0.0, secondsOf(net.low));
  const double netLast = std::max(0.0, secondsOf(net.high));
  const UnitSpan& jbm = spans.jbmReceived;
  if (!jbm.any || netLast <= netFirst) return;
  const double jbmFirst = secondsOf(jbm.low);
  const double jbmLast = secondsOf(jbm.high);
  const double overlap = std::max(0.0, std::min(jbmLast, netLast) - std::max(jbmFirst, netFirst));
  const double covered = overlap / (netLast - netFirst);
  if (covered >= kCoveredShare) return;
  notes.push_back(
      {NoteKind::jbmCoverage,
       noteText(NoteKind::jbmCoverage,
                printed("the JBM trace's received frames span media time %.3f s to %.3f s, the "
                        "netSim trace %.3f s to %.3f s: %.1f %% of it",
                        jbmFirst, jbmLast, netFirst, netLast, covered * kPercent))});
}

double packetSecondsOf(std::uint32_t framesPerPacket) {
  return static_cast<double>(framesPerPacket * kFrameDuration) / kMillisecondsPerSecond;
}

// The bucket of media time `t` in a timeline of `count` buckets.
std::size_t bucketOf(const Timeline& timeline, std::size_t count, double t) {
  return bucketIndex(timeline.start, timeline.end, count, t);
}

// The buckets of many media times, each given as an integer (timestamp units,
// or a packet number) that `bucketOf` turns into its bucket, without the two
// divisions of bucketOf for each. The bucket of a time never falls as the
// time grows (every step of bucketOf keeps the order), so the integers that
// give one bucket form a range: once an integer has given a bucket, the range
// of that bucket is found by bisection with `bucketOf` itself, and every
// integer in it gets that bucket with a comparison. Each integer thus gets
// exactly the bucket bucketOf gives it. Integers in order, as the trace's
// timestamps and the packets are, find each bucket's range once.
template <typename BucketOf>
class UnitBuckets {
 public:
  // REQUIRES: every integer asked for lies in `span`, and `bucketOf` never
  // falls as its argument grows.
  UnitBuckets(const UnitSpan& span, BucketOf bucketOf)
      : low_(span.low), high_(span.high), bucketOf_(bucketOf) {}

  std::size_t bucket(std::int64_t units) {
    if (known_ && units >= first_ && units <= last_) return bucket_;
    bucket_ = bucketOf_(units);
    first_ = firstReaching(low_, units, bucket_);
    last_ = units == high_ || bucketOf_(high_) == bucket_
                ? high_
                : firstReaching(units + 1, high_, bucket_ + 1) - 1;
    known_ = true;
    return bucket_;
  }

 private:
  // The smallest integer of [from, to] whose bucket is at least `bucket`.
  // REQUIRES: the bucket of `to` is.
  std::int64_t firstReaching(std::int64_t from, std::int64_t to, std::size_t bucket) const {
    while (from < to) {
      // The midpoint in unsigned arithmetic: the span may exceed 2^63.
      const auto width = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
      const auto mid = static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + width / 2);
      if (bucketOf_(mid) >= bucket) {
        to = mid;
      } else {
        from = mid + 1;
      }
    }
    return from;
  }

  std::int64_t low_;
  std::int64_t high_;
  BucketOf bucketOf_;
  bool known_ = false;
  std::size_t bucket_ = 0;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

void widen(bool& has, double& low, double& high, double value) {
  low = has ? std::min(low, value) : value;
  high = has ? std::max(high, value) : value;
  has = true;
}

// A timeline's buckets over the media time of the netSim trace, of the JBM
// trace and of the `packetCount` packets of the reference model, with the CuT
// delays and the JICO operations of `steps` counted in; the reference delays
// join it later (addReferenceDelays), when the netSim and JBM lists are gone.
Timeline startTimeline(const ConditionData& data, const TraceSurvey& spans,
                       std::uint32_t packetCount, const std::vector<JicoStep>& steps,
                       const std::vector<double>& stepTimes) {
  Timeline timeline;
  const double packetSeconds = packetSecondsOf(data.framesPerPacket);
  double first = 0.0;
  double last = 0.0;
  const auto extend = [&](double t) {
    first = std::min(first, t);
    last = std::max(last, t);
  };
  for (const UnitSpan& span : {spans.netSim, spans.jbm}) {
    if (!span.any) continue;
    extend(secondsOf(span.low));
    extend(secondsOf(span.high));
  }
  // The model gives one reference delay per packet.
  if (packetCount > 0) extend(static_cast<double>(packetCount - 1) * packetSeconds);
  timeline.start = first;
  // The last frame plays for a frame's duration.
  const double frameSeconds = static_cast<double>(kFrameDuration) / kMillisecondsPerSecond;
  timeline.end = last + frameSeconds;
  // A bucket spans at least a packet: a short condition gets one per packet.
  const double span = timeline.end - timeline.start;
  const auto count = static_cast<std::size_t>(
      std::clamp(std::ceil(span / packetSeconds), 1.0, static_cast<double>(kTimelineBuckets)));
  timeline.buckets.assign(count, TimelineBucket{});

  bool anyCut = false;
  const auto origin = static_cast<std::int64_t>(data.netSim.front().rtpTs);
  UnitBuckets cutBuckets(
      spans.jbm, [&](std::int64_t units) { return bucketOf(timeline, count, secondsOf(units)); });
  for (const JbmTraceEntry& entry : data.jbm) {
    // The frames collectCutDelays takes, at their media time.
    if (!(entry.playTime >= 0) || entry.rcvTime < 0 || entry.rtpTs < 0) continue;
    const double delay = cutDelay(entry);
    TimelineBucket& bucket = timeline.buckets[cutBuckets.bucket(entry.rtpTs - origin)];
    widen(bucket.hasCut, bucket.cutMin, bucket.cutMax, delay);
    if (!anyCut || delay > timeline.largestCut) {
      timeline.largestCut = delay;
      timeline.largestCutTime = jbmMediaTime(data.netSim, entry);
    }
    anyCut = true;
  }
  for (std::size_t k = 0; k < steps.size(); ++k) {
    TimelineBucket& bucket = timeline.buckets[bucketOf(timeline, count, stepTimes[k])];
    bucket.inserted += steps[k].inserted;
    bucket.removed += steps[k].removed;
    bucket.late += steps[k].late;
  }
  return timeline;
}

// Adds the reference delays, in packet order, to a timeline of packets of
// `framesPerPacket` frames.
void addReferenceDelays(Timeline& timeline, std::uint32_t framesPerPacket,
                        const std::vector<double>& refDelays) {
  if (refDelays.empty()) return;
  const double packetSeconds = packetSecondsOf(framesPerPacket);
  const std::size_t count = timeline.buckets.size();
  UnitBuckets packetBuckets(
      UnitSpan{true, 0, static_cast<std::int64_t>(refDelays.size() - 1)}, [&](std::int64_t k) {
        return bucketOf(timeline, count, static_cast<double>(k) * packetSeconds);
      });
  for (std::size_t k = 0; k < refDelays.size(); ++k) {
    TimelineBucket& bucket = timeline.buckets[packetBuckets.bucket(static_cast<std::int64_t>(k))];
    widen(bucket.hasRef, bucket.refMin, bucket.refMax, refDelays[k] + kDelayMargin);
  }
}

// What the diagnostics say of a step at which the evaluation refused the
// condition: a line of standard error, its paths' control characters escaped.
std::string failureText(EvaluationFailure failure, const ConditionInputs* inputs) {
  switch (failure) {
    case EvaluationFailure::none:
      break;
    case EvaluationFailure::profile:
      return "cannot read the profile " + controlsEscaped(inputs->profile);
    case EvaluationFailure::sidFrameSizes:
      return "cannot read the SID frame size(s) " + controlsEscaped(inputs->sid);
    case EvaluationFailure::netSimTrace:
      return "cannot read the netSim trace " + controlsEscaped(inputs->netsim);
    case EvaluationFailure::jbmTrace:
    case EvaluationFailure::jbmValidation:
      return "cannot read the JBM trace " + controlsEscaped(inputs->jbm);
    case EvaluationFailure::jicoRate:
      return "the JICO rate cannot be calculated";
    case EvaluationFailure::packetCount:
      return "the netSim trace gives no packet count";
    case EvaluationFailure::noCutDelay:
    case EvaluationFailure::noReferenceDelay:
      return "a delay list is empty";
  }
  return "";
}

}  // namespace

double netSimMediaTime(const std::vector<NetSimEntry>& netSim, std::size_t position) {
  return secondsOf(mediaUnits(netSim, position));
}

double jbmMediaTime(const std::vector<NetSimEntry>& netSim, const JbmTraceEntry& entry) {
  return secondsOf(entry.rtpTs - static_cast<std::int64_t>(netSim.front().rtpTs));
}

bool readCondition(const ConditionInputs& inputs, ConditionData& data, std::string& error) {
  const std::uint32_t framesPerPacket = parseFramesPerPacket(inputs.framesPerPacket);
  if (framesPerPacket != 1 && framesPerPacket != 2) {
    error = "framesPerPacket is not 1 or 2";
    return false;
  }
  const ConditionArguments arguments{inputs.profile, framesPerPacket, inputs.netsim, inputs.sid,
                                     inputs.jbm};
  const EvaluationFailure failure = jbmcheck::readCondition(arguments, data);
  if (failure == EvaluationFailure::none) return true;
  error = failureText(failure, &inputs);
  return false;
}

void findBursts(const std::vector<JicoStep>& steps, const std::vector<double>& stepTimes,
                JicoBreakdown& breakdown) {
  struct Kind {
    double JicoStep::*count;
    Burst* worst;
    Burst current;
  };
  Kind kinds[] = {{&JicoStep::inserted, &breakdown.insertedBurst, {}},
                  {&JicoStep::removed, &breakdown.removedBurst, {}},
                  {&JicoStep::late, &breakdown.lateBurst, {}}};
  for (Kind& kind : kinds) *kind.worst = Burst{};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    for (Kind& kind : kinds) {
      const double operations = steps[k].*kind.count;
      if (operations == 0.0) {
        kind.current = Burst{};
        continue;
      }
      // A run goes on while each step follows the one before it, frame by
      // frame, and counts an operation of its kind.
      const bool goesOn = kind.current.operations > 0.0 && k > 0 &&
                          steps[k].frame == steps[k - 1].frame + 1 &&
                          steps[k - 1].*kind.count != 0.0;
      if (!goesOn) kind.current = Burst{0.0, 0.0, stepTimes[k]};
      kind.current.operations += operations;
      kind.current.steps += 1.0;
      if (kind.current.operations > kind.worst->operations) *kind.worst = kind.current;
    }
  }
}

namespace {

std::vector<Note> plausibilityNotes(const ConditionData& data, const TraceSurvey& survey,
                                    std::uint32_t packetCount) {
  std::vector<Note> notes;
  const std::uint32_t traceFramesPerPacket = framesPerPacketOfTrace(survey);
  checkProfileFit(data, traceFramesPerPacket, notes);
  checkProfileLength(data, packetCount, traceFramesPerPacket, notes);
  checkFramesPerPacket(data, traceFramesPerPacket, survey, notes);
  checkSidSizes(data, survey, notes);
  checkCoverage(survey, notes);
  return notes;
}

}  // namespace

std::vector<Note> plausibilityNotes(const ConditionData& data, std::uint32_t packetCount) {
  return plausibilityNotes(data, surveyTraces(data), packetCount);
}

bool explainCondition(ConditionData data, Diagnostics& diagnostics, std::vector<Note>& notes,
                      std::string& error) {
  // The evaluation shows its lists before it frees them: what the diagnostics
  // need of the netSim and JBM lists is taken from them then.
  Diagnostics explained;
  std::vector<Note> found;
  const std::uint32_t framesPerPacket = data.framesPerPacket;
  EvaluationObserver observer;
  observer.inputs = [&](const ConditionLists& lists, std::uint32_t packetCount,
                        const std::vector<JicoStep>& steps) {
    explained.jico.netSimEntries = static_cast<double>(lists.netSim.size());
    std::vector<double> stepTimes;
    stepTimes.reserve(steps.size());
    for (const JicoStep& step : steps) {
      stepTimes.push_back(jbmMediaTime(lists.netSim, lists.jbm[step.jbmPosition]));
    }
    findBursts(steps, stepTimes, explained.jico);
    const TraceSurvey survey = surveyTraces(lists);
    explained.timeline = startTimeline(lists, survey, packetCount, steps, stepTimes);
    found = plausibilityNotes(lists, survey, packetCount);
  };
  observer.referenceDelays = [&](const std::vector<double>& refDelays) {
    addReferenceDelays(explained.timeline, framesPerPacket, refDelays);
  };
  ReserveStep where;
  observer.reserve = [&](const ReserveStep& step) { where = step; };
  ConditionEvaluation evaluation;
  const EvaluationFailure failure = evaluateCondition(std::move(data), evaluation, &observer);
  if (failure != EvaluationFailure::none) {
    error = failureText(failure, nullptr);
    return false;
  }

  explained.reserveText = reserveText(evaluation.reserve);
  explained.jicoRateText = jicoRateText(evaluation.jicoRate);
  explained.reserveAt.percent =
      static_cast<double>(where.step) * kPercent / static_cast<double>(kQuantileSteps);
  explained.reserveAt.cut = where.cut;
  explained.reserveAt.refPlusMargin = where.refWithMargin;
  explained.reserveAt.margin = evaluation.reserve;
  explained.jico.inserted = evaluation.inserted;
  explained.jico.removed = evaluation.removed;
  explained.jico.late = evaluation.late;
  diagnostics = std::move(explained);
  notes = std::move(found);
  return true;
}

void mergeNotes(std::vector<Note>& notes, const std::vector<Note>& diagnosticNotes) {
  const bool jbmEndedEarly = std::any_of(notes.begin(), notes.end(), [](const Note& note) {
    return note.kind == NoteKind::readingEndedEarly && note.text.find("jbmTraceFile") == 0;
  });
  for (const Note& note : diagnosticNotes) {
    if (note.kind == NoteKind::jbmCoverage && jbmEndedEarly) continue;
    notes.push_back(note);
  }
}

}  // namespace jbmcheck::campaign
