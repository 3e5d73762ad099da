#include "campaign/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "evaluation/evaluation.h"
#include "reference/reference_jbm.h"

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

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The frames per packet that the netSim trace shows: 2 when enough pairs of
// consecutive entries share a sequence number with timestamps one frame
// apart. `pairs` receives the number of such pairs.
std::uint32_t framesPerPacketOfTrace(const std::vector<NetSimEntry>& netSim, std::size_t& pairs) {
  pairs = 0;
  for (std::size_t k = 1; k < netSim.size(); ++k) {
    if (netSim[k].rtpSeqNo == netSim[k - 1].rtpSeqNo &&
        netSim[k].rtpTs - netSim[k - 1].rtpTs == kFrameDuration) {
      ++pairs;
    }
  }
  return share(pairs, netSim.size() - 1) >= kTwoFramesShare ? 2 : 1;
}

// Whether the receive times of the netSim trace follow the profile: for each
// entry of a packet the profile covers, its network delay (receive time minus
// the packet's send time, the timestamp of its first frame) against the
// profile's value. Lost in both counts as fitting; received in both fits when
// the difference is the most common one.
void checkProfileFit(const ConditionData& data, std::uint32_t framesPerPacket,
                     std::vector<Note>& notes) {
  const std::vector<NetSimEntry>& netSim = data.netSim;
  const std::uint32_t first = netSim.front().index;
  std::size_t compared = 0;
  std::size_t lostInBoth = 0;
  std::vector<std::int64_t> offsets;
  for (std::size_t k = 0; k < netSim.size(); ++k) {
    const NetSimEntry& entry = netSim[k];
    if (entry.index < first) continue;
    const std::uint64_t packet = (entry.index - first) / framesPerPacket;
    if (packet >= data.profile.size()) continue;
    const std::int32_t value = data.profile[packet];
    ++compared;
    const bool lostInProfile = value < 0;
    const bool lostInTrace = entry.rcvTime < 0;
    if (lostInProfile || lostInTrace) {
      if (lostInProfile && lostInTrace) ++lostInBoth;
      continue;
    }
    const std::int64_t frameInPacket = (entry.index - first) % framesPerPacket;
    // The checker's timestamps count milliseconds (kRtpClockRate).
    const std::int64_t sent = mediaUnits(netSim, k) - frameInPacket * kFrameDuration;
    offsets.push_back(static_cast<std::int64_t>(entry.rcvTime) - sent - value);
  }
  if (compared == 0) return;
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
      {"profile-fit",
       printed("the network delays of the netSim trace follow the profile for %.1f %% of the %zu "
               "entries it covers (%zu with receive time - timestamp - profile value = %lld ms, "
               "the most common difference, %zu lost in both); the profile may be that of "
               "another condition",
               share(fitting, compared) * kPercent, compared, commonCount,
               static_cast<long long>(commonOffset), lostInBoth)});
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
      {"short-profile",
       printed("the profile holds %zu values, but the reference model runs over %u packets "
               "(netSim packet indices %u to %u, %u frame%s per packet): it takes the values "
               "again from the profile's start for the last %zu packets",
               data.profile.size(), packetCount, data.netSim.front().index,
               data.netSim.back().index, data.framesPerPacket, data.framesPerPacket == 1 ? "" : "s",
               static_cast<std::size_t>(packetCount) - data.profile.size())});
}

void checkFramesPerPacket(const ConditionData& data, std::uint32_t traceFramesPerPacket,
                          std::size_t pairs, std::vector<Note>& notes) {
  if (traceFramesPerPacket == data.framesPerPacket) return;
  const std::size_t allPairs = data.netSim.size() - 1;
  notes.push_back(
      {"frames-per-packet",
       printed("framesPerPacket is %u, but %zu of the %zu pairs of consecutive netSim entries "
               "(%.1f %%) share a sequence number with timestamps 20 ms apart, as in a trace of "
               "%s",
               data.framesPerPacket, pairs, allPairs, share(pairs, allPairs) * kPercent,
               traceFramesPerPacket == 2 ? "two frames per packet" : "one frame per packet")});
}

void checkSidSizes(const ConditionData& data, std::vector<Note>& notes) {
  std::map<std::uint16_t, std::size_t> smallSizes;
  for (const NetSimEntry& entry : data.netSim) {
    if (entry.isSid) return;
    if (entry.frameSize >= 1 && entry.frameSize <= kLargestSidSize) ++smallSizes[entry.frameSize];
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
  notes.push_back({"sid-size", "no netSim entry has the SID frame size given (" + given +
                                   " bits), but entries of a size that SID frames have do (" +
                                   found + "): they are counted as speech"});
}

void checkCoverage(const ConditionData& data, std::vector<Note>& notes) {
  double netFirst = 0.0;
  double netLast = 0.0;
  for (std::size_t k = 0; k < data.netSim.size(); ++k) {
    const double t = netSimMediaTime(data.netSim, k);
    netFirst = std::min(netFirst, t);
    netLast = std::max(netLast, t);
  }
  bool anyFrame = false;
  double jbmFirst = 0.0;
  double jbmLast = 0.0;
  for (const JbmTraceEntry& entry : data.jbm) {
    if (entry.rtpTs < 0 || entry.rcvTime < 0) continue;
    const double t = jbmMediaTime(data.netSim, entry);
    jbmFirst = anyFrame ? std::min(jbmFirst, t) : t;
    jbmLast = anyFrame ? std::max(jbmLast, t) : t;
    anyFrame = true;
  }
  if (!anyFrame || netLast <= netFirst) return;
  const double overlap = std::max(0.0, std::min(jbmLast, netLast) - std::max(jbmFirst, netFirst));
  const double covered = overlap / (netLast - netFirst);
  if (covered >= kCoveredShare) return;
  notes.push_back(
      {"jbm-coverage",
       printed("the JBM trace's received frames span media time %.3f s to %.3f s, the netSim "
               "trace %.3f s to %.3f s: %.1f %% of it",
               jbmFirst, jbmLast, netFirst, netLast, covered * kPercent)});
}

// The bucket of media time `t` in a timeline of `count` buckets.
std::size_t bucketOf(const Timeline& timeline, std::size_t count, double t) {
  const double at =
      (t - timeline.start) / (timeline.end - timeline.start) * static_cast<double>(count);
  if (!(at > 0.0)) return 0;
  return std::min(count - 1, static_cast<std::size_t>(at));
}

void widen(bool& has, double& low, double& high, double value) {
  low = has ? std::min(low, value) : value;
  high = has ? std::max(high, value) : value;
  has = true;
}

Timeline buildTimeline(const ConditionData& data, const std::vector<double>& refDelays,
                       const std::vector<JicoStep>& steps, const std::vector<double>& stepTimes) {
  Timeline timeline;
  const double packetSeconds =
      static_cast<double>(data.framesPerPacket * kFrameDuration) / kMillisecondsPerSecond;
  double first = 0.0;
  double last = 0.0;
  const auto extend = [&](double t) {
    first = std::min(first, t);
    last = std::max(last, t);
  };
  for (std::size_t k = 0; k < data.netSim.size(); ++k) extend(netSimMediaTime(data.netSim, k));
  for (const JbmTraceEntry& entry : data.jbm) {
    if (entry.rtpTs >= 0) extend(jbmMediaTime(data.netSim, entry));
  }
  if (!refDelays.empty()) extend(static_cast<double>(refDelays.size() - 1) * packetSeconds);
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
  for (const JbmTraceEntry& entry : data.jbm) {
    // The frames collectCutDelays takes, at their media time.
    if (!(entry.playTime >= 0) || entry.rcvTime < 0 || entry.rtpTs < 0) continue;
    const double delay = cutDelay(entry);
    const double t = jbmMediaTime(data.netSim, entry);
    TimelineBucket& bucket = timeline.buckets[bucketOf(timeline, count, t)];
    widen(bucket.hasCut, bucket.cutMin, bucket.cutMax, delay);
    if (!anyCut || delay > timeline.largestCut) {
      timeline.largestCut = delay;
      timeline.largestCutTime = t;
    }
    anyCut = true;
  }
  for (std::size_t k = 0; k < refDelays.size(); ++k) {
    const double t = static_cast<double>(k) * packetSeconds;
    TimelineBucket& bucket = timeline.buckets[bucketOf(timeline, count, t)];
    widen(bucket.hasRef, bucket.refMin, bucket.refMax, refDelays[k] + kDelayMargin);
  }
  for (std::size_t k = 0; k < steps.size(); ++k) {
    TimelineBucket& bucket = timeline.buckets[bucketOf(timeline, count, stepTimes[k])];
    bucket.inserted += steps[k].inserted;
    bucket.removed += steps[k].removed;
    bucket.late += steps[k].late;
  }
  return timeline;
}

}  // namespace

double netSimMediaTime(const std::vector<NetSimEntry>& netSim, std::size_t position) {
  return static_cast<double>(mediaUnits(netSim, position)) / kRtpClockRate;
}

double jbmMediaTime(const std::vector<NetSimEntry>& netSim, const JbmTraceEntry& entry) {
  const std::int64_t units = entry.rtpTs - static_cast<std::int64_t>(netSim.front().rtpTs);
  return static_cast<double>(units) / kRtpClockRate;
}

bool readCondition(const ConditionInputs& inputs, ConditionData& data, std::string& error) {
  const std::uint32_t framesPerPacket = parseFramesPerPacket(inputs.framesPerPacket);
  if (framesPerPacket != 1 && framesPerPacket != 2) {
    error = "framesPerPacket is not 1 or 2";
    return false;
  }
  data.framesPerPacket = framesPerPacket;
  if (!readDelayAndErrorProfile(inputs.profile, data.profile)) {
    error = "cannot read the profile " + inputs.profile;
    return false;
  }
  if (!parseSidFrameSizes(inputs.sid, data.sidFrameSizes)) {
    error = "cannot read the SID frame size(s) " + inputs.sid;
    return false;
  }
  if (!readNetSimTrace(inputs.netsim, data.sidFrameSizes, data.netSim)) {
    error = "cannot read the netSim trace " + inputs.netsim;
    return false;
  }
  if (!readJbmTrace(inputs.jbm, data.jbm) || !validateJbmTrace(data.jbm)) {
    error = "cannot read the JBM trace " + inputs.jbm;
    return false;
  }
  return true;
}

void findBursts(const std::vector<JicoStep>& steps, const std::vector<double>& stepTimes,
                JicoBreakdown& breakdown) {
  struct Kind {
    double JicoStep::*count;
    Burst* longest;
    Burst current;
  };
  Kind kinds[] = {{&JicoStep::inserted, &breakdown.insertedBurst, {}},
                  {&JicoStep::removed, &breakdown.removedBurst, {}},
                  {&JicoStep::late, &breakdown.lateBurst, {}}};
  for (Kind& kind : kinds) *kind.longest = Burst{};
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
      if (kind.current.operations > kind.longest->operations) *kind.longest = kind.current;
    }
  }
}

std::vector<Note> plausibilityNotes(const ConditionData& data, std::uint32_t packetCount) {
  std::vector<Note> notes;
  std::size_t pairs = 0;
  const std::uint32_t traceFramesPerPacket = framesPerPacketOfTrace(data.netSim, pairs);
  checkProfileFit(data, traceFramesPerPacket, notes);
  checkProfileLength(data, packetCount, traceFramesPerPacket, notes);
  checkFramesPerPacket(data, traceFramesPerPacket, pairs, notes);
  checkSidSizes(data, notes);
  checkCoverage(data, notes);
  return notes;
}

bool explainCondition(const ConditionData& data, Diagnostics& diagnostics, std::vector<Note>& notes,
                      std::string& error) {
  // The run's own steps, in its order (see the checker's driver).
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  double jicoRate = 0.0;
  std::vector<JicoStep> steps;
  if (!calculateJicoRate(data.netSim, data.jbm, kRtpClockRate, inserted, removed, late, jicoRate,
                         &steps)) {
    error = "the JICO rate cannot be calculated";
    return false;
  }
  std::vector<double> cutDelays;
  collectCutDelays(data.jbm, cutDelays);
  std::uint32_t packetCount = 0;
  if (!computePacketCount(data.netSim, data.profile.size(), data.framesPerPacket, packetCount)) {
    error = "the netSim trace gives no packet count";
    return false;
  }
  ReferenceJbm referenceJbm(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                            static_cast<double>(data.framesPerPacket * kFrameDuration));
  referenceJbm.loadProfile(data.profile, 0, packetCount);
  std::vector<double> refDelays;
  referenceJbm.computeReferenceDelays(refDelays);
  if (cutDelays.empty() || refDelays.empty()) {
    error = "a delay list is empty";
    return false;
  }

  // The timeline takes the reference delays in packet order, so they are
  // sorted in a copy; the CuT delays are not needed in their order again.
  std::vector<double>& sortedCut = cutDelays;
  std::vector<double> sortedRef = refDelays;
  sortDelays(sortedCut);
  sortDelays(sortedRef);
  double reserve = 0.0;
  ReserveStep where;
  calculateDelayReserve(sortedRef, sortedCut, kQuantileSteps, reserve, where);

  diagnostics = Diagnostics{};
  diagnostics.reserveText = formatted("%.1f", reserve);
  diagnostics.jicoRateText = formatted("%f", jicoRate);
  diagnostics.reserveAt.percent =
      static_cast<double>(where.step) * kPercent / static_cast<double>(kQuantileSteps);
  diagnostics.reserveAt.cut = where.cut;
  diagnostics.reserveAt.refPlusMargin = where.refWithMargin;
  diagnostics.reserveAt.margin = reserve;

  JicoBreakdown& jico = diagnostics.jico;
  jico.inserted = inserted;
  jico.removed = removed;
  jico.late = late;
  jico.netSimEntries = static_cast<double>(data.netSim.size());
  std::vector<double> stepTimes;
  stepTimes.reserve(steps.size());
  for (const JicoStep& step : steps) {
    stepTimes.push_back(jbmMediaTime(data.netSim, data.jbm[step.jbmPosition]));
  }
  findBursts(steps, stepTimes, jico);
  diagnostics.timeline = buildTimeline(data, refDelays, steps, stepTimes);
  notes = plausibilityNotes(data, packetCount);
  return true;
}

void mergeNotes(std::vector<Note>& notes, const std::vector<Note>& diagnosticNotes) {
  const bool jbmEndedEarly = std::any_of(notes.begin(), notes.end(), [](const Note& note) {
    return note.kind == "reading-ended-early" && note.text.find("jbmTraceFile") == 0;
  });
  for (const Note& note : diagnosticNotes) {
    if (note.kind == "jbm-coverage" && jbmEndedEarly) continue;
    notes.push_back(note);
  }
}

}  // namespace jbmcheck::campaign
