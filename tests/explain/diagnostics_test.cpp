/*
 * Exercises plausibility notes, burst finding and the full explanation of a condition on synthetic
 * data whose right answers can be worked out by hand. A generator builds a consistent condition,
 * and the note tests damage one aspect of it, then compare the kinds or the exact text of the
 * notes that result. The explanation tests run the whole path from condition to timeline and check
 * it against the plain rate calculation and against a slow, bucket-by-bucket recomputation.
 * Conditions are built anew for each case, so no state passes from one to the next.
 */
#include "explain/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/result_format.h"
#include "reference/reference_jbm.h"

namespace jbmcheck::campaign {
namespace {

// A condition as a simulator would give it: `packets` packets of
// `framesPerPacket` frames, the profile's delays (every 50th packet lost) in
// the receive times, the timestamps from `tsStart` (so that they may wrap),
// and a JBM trace that plays every received frame 60 ms after it came.
ConditionData simulated(std::uint32_t packets, std::uint32_t framesPerPacket,
                        std::uint32_t tsStart = 1000) {
  // Frame `index` counts every frame sent, lost ones included, while the JBM trace holds only
  // received frames. A position in `jbm` is therefore not a packet number once packet 49, the
  // first lost one, has passed.
  ConditionData data;
  data.framesPerPacket = framesPerPacket;
  data.sidFrameSizes = {6};
  for (std::uint32_t k = 0; k < packets; ++k) {
    // Delays run from 40 to 56 ms in a cycle of 17 packets; packets 49, 99, 149 and so on get -1,
    // the mark for lost.
    data.profile.push_back(k % 50 == 49 ? -1 : 40 + static_cast<std::int32_t>(k % 17));
  }
  for (std::uint32_t k = 0; k < packets; ++k) {
    for (std::uint32_t j = 0; j < framesPerPacket; ++j) {
      NetSimEntry e;
      e.index = k * framesPerPacket + j;
      // All frames of a packet share the sequence number, so only the timestamp tells them apart.
      e.rtpSeqNo = static_cast<std::uint16_t>(k);
      // This sum is 32 bits wide and wraps. From `tsStart` 0xFFFFFFFF - 2000, entry 100 still fits
      // below 2^32, and entry 101 gets timestamp 19.
      e.rtpTs = tsStart + e.index * 20;
      // Sending time plus profile delay plus a fixed 7 ms: with one frame per packet, packet 1
      // arrives at 20 + 41 + 7 = 68. The constant makes receive times differ from the profile by
      // an offset that is the same for every received packet, which must not raise a note.
      e.rcvTime = data.profile[k] < 0
                      ? -1
                      : static_cast<std::int32_t>(k * framesPerPacket * 20) + data.profile[k] + 7;
      e.frameSize = 33;
      data.netSim.push_back(e);
      if (e.rcvTime < 0) continue;
      JbmTraceEntry f;
      f.rtpSeqNo = e.rtpSeqNo;
      // Only the product is 32 bits wide here; the sum is 64-bit, so the JBM timestamp goes on
      // past 2^32 where the netSim one wraps. Its low 32 bits still equal the netSim timestamp.
      f.rtpTs = static_cast<std::int64_t>(tsStart) + e.index * 20;
      f.rcvTime = e.rcvTime;
      f.playTime = e.rcvTime + 60.0;
      data.jbm.push_back(f);
    }
  }
  return data;
}

// Keeps the order of the notes, so comparing with a list of words also checks the order in which
// they were raised.
std::vector<std::string> kindsOf(const std::vector<Note>& notes) {
  std::vector<std::string> kinds;
  for (const Note& note : notes) kinds.push_back(noteKindWord(note.kind));
  return kinds;
}

// Counts from the first and last index rather than from the number of entries, since a packet sent
// as one SID frame has fewer entries than `framesPerPacket`. Needs a non-empty netSim list. It
// uses the `framesPerPacket` the condition states: 800 frames count as 400 packets when it says 2,
// but as 800 when it says 1.
std::uint32_t packetsOf(const ConditionData& data) {
  return (data.netSim.back().index - data.netSim.front().index + 1) / data.framesPerPacket;
}

// Three packets of four silent (the last one speech), each sent as one SID
// frame of 6 bytes whatever the frames per packet, and played as it came.
void silentFromTheSecondPacket(ConditionData& d) {
  // Read before a caller changes it: the packet of an entry is its index divided by the true
  // number of frames per packet, so a case that also falsifies `framesPerPacket` must do so after
  // this call.
  const std::uint32_t framesPerPacket = d.framesPerPacket;
  const std::uint32_t lastPacket = d.netSim.back().index / framesPerPacket;
  std::vector<NetSimEntry> netSim;
  for (const NetSimEntry& e : d.netSim) {
    const std::uint32_t packet = e.index / framesPerPacket;
    // Keeping the last packet whole preserves the last index. For 400 packets of two frames that
    // is 799, and `packetsOf` gives 400; with a lone SID frame at the end it would be 798, and the
    // count would fall to 399.
    if (packet % 4 == 0 || packet == lastPacket) {
      netSim.push_back(e);
    } else if (e.index % framesPerPacket == 0) {
      // Only the packet's first entry stays, turned into the SID frame; the packet's other indices
      // become gaps in the list.
      netSim.push_back(e);
      netSim.back().frameSize = 6;
      netSim.back().isSid = true;
    }
  }
  std::vector<JbmTraceEntry> jbm;
  // Drops the played frames whose netSim entry is gone. Sequence number alone would keep both
  // frames of a SID packet, so the timestamp is compared too, cut to 32 bits because the JBM side
  // does not wrap.
  for (const JbmTraceEntry& f : d.jbm) {
    for (const NetSimEntry& e : netSim) {
      if (e.rtpSeqNo == f.rtpSeqNo && e.rtpTs == static_cast<std::uint32_t>(f.rtpTs)) {
        jbm.push_back(f);
      }
    }
  }
  d.netSim = std::move(netSim);
  d.jbm = std::move(jbm);
}

TEST(PlausibilityNotes, EachMistakeRaisesExactlyItsNote) {
  const struct {
    const char* label;
    std::uint32_t framesPerPacket;
    // Changes a fresh condition in place and may replace it altogether, as the wrapping case does.
    // It is a plain function pointer, so the lambdas given here cannot capture anything.
    void (*mistake)(ConditionData&);
    std::vector<std::string> kinds;
  } cases[] = {
      {"as simulated", 1, [](ConditionData&) {}, {}},
      {"as simulated, two frames per packet", 2, [](ConditionData&) {}, {}},
      {"a stray receive time first", 1, [](ConditionData& d) { d.netSim[0].rcvTime += 5; }, {}},
      {"timestamps that wrap",
       1,
       [](ConditionData& d) { d = simulated(400, 1, 0xFFFFFFFFu - 2000); },
       {}},
      {"a profile of other delays",
       1,
       [](ConditionData& d) {
         // The values run from 30 to 52 and none is -1, so the lost packets no longer agree with
         // the profile either.
         for (std::size_t k = 0; k < d.profile.size(); ++k) d.profile[k] = 30 + (k * 7) % 23;
       },
       {"profile-fit"}},
      {"half the profile",
       1,
       [](ConditionData& d) { d.profile.resize(d.profile.size() / 2); },
       {"short-profile"}},
      {"one frame per packet said of two",
       2,
       [](ConditionData& d) { d.framesPerPacket = 1; },
       {"frames-per-packet"}},
      {"two frames per packet said of one",
       1,
       [](ConditionData& d) { d.framesPerPacket = 2; },
       {"frames-per-packet"}},
      {"SID frames of another size",
       1,
       [](ConditionData& d) {
         // `isSid` is not set here, as the size given for SID frames is 6 and these entries have
         // 5.
         for (std::size_t k = 0; k < d.netSim.size(); k += 9) d.netSim[k].frameSize = 5;
       },
       {"sid-size"}},
      {"SID frames of the size given",
       1,
       [](ConditionData& d) {
         for (std::size_t k = 0; k < d.netSim.size(); k += 9) {
           d.netSim[k].frameSize = 6;
           d.netSim[k].isSid = true;
         }
       },
       {}},
      {"mostly SID frames, two frames per packet", 2, silentFromTheSecondPacket, {}},
      {"mostly SID frames, one frame per packet said of two",
       2,
       [](ConditionData& d) {
         silentFromTheSecondPacket(d);
         d.framesPerPacket = 1;
       },
       {"frames-per-packet"}},
      {"a JBM trace of the first half",
       1,
       [](ConditionData& d) { d.jbm.resize(d.jbm.size() / 2); },
       {"jbm-coverage"}},
  };
  for (const auto& c : cases) {
    ConditionData data = simulated(400, c.framesPerPacket);
    c.mistake(data);
    // The packet count is taken after the mistake, so a wrong `framesPerPacket` changes it as
    // well. One frame per packet said of two gives 800 packets against 400 profile values, yet
    // only the frames-per-packet note is expected, not a short-profile one.
    EXPECT_EQ(kindsOf(plausibilityNotes(data, packetsOf(data))), c.kinds) << c.label;
  }
}

// Each note on one line: what raised it, with its numbers, then what may be
// wrong and what to check.
TEST(PlausibilityNotes, SayTheNumbersThatRaisedThemThenWhatToCheck) {
  const struct {
    const char* label;
    std::uint32_t framesPerPacket;
    void (*mistake)(ConditionData&);
    const char* text;
  } cases[] = {
      {"a profile of other delays", 1,
       [](ConditionData& d) {
         // The difference is 17 + k % 17 - (7k) % 23, which is 17 when both remainders agree. That
         // happens 17 times in each 391 packets and once more at packet 391, giving the 18 of 400
         // in the text.
         for (std::size_t k = 0; k < d.profile.size(); ++k) d.profile[k] = 30 + (k * 7) % 23;
       },
       "the network delays of the netSim trace follow the profile for 4.5 % of the 400 entries "
       "it covers (18 with receive time - timestamp - profile value = 17 ms, the most common "
       "difference, 0 lost in both); the profile may be that of another condition; check that it "
       "is the profile that drove the network simulator for this netSim trace"},
      {"a quarter of the profile", 1, [](ConditionData& d) { d.profile.resize(100); },
       "the profile holds 100 values, but the reference model runs over 400 packets (netSim "
       "packet indices 0 to 399, 1 frame per packet): it takes the values again from the "
       "profile's start for the last 300 packets; the profile may be cut short, or be that of a "
       "shorter condition; check that it is the whole profile of this netSim trace"},
      // The pairs of frames in one packet are counted among the entries that
      // are not SID frames: 100 speech packets of two frames, 300 SID frames.
      {"mostly SID frames, one frame per packet said of two", 2,
       [](ConditionData& d) {
         // Packets 0, 4, ..., 396 and the last one, 399, stay speech: 101 packets with 202
         // entries, hence 201 consecutive pairs, of which 101 lie within one packet.
         silentFromTheSecondPacket(d);
         d.framesPerPacket = 1;
       },
       "framesPerPacket is 1, but 101 of the 201 pairs of consecutive netSim entries without SID "
       "frames (50.2 %) share a sequence number with timestamps 20 ms apart, as in a trace of two "
       "frames per packet; the framesPerPacket argument may not be the trace's; check that it is "
       "the number of frames per packet the netSim trace was made with"},
      {"SID frames of another size", 1,
       [](ConditionData& d) {
         // Steps of 9 from 0 to 396 touch 45 entries, and 5 bytes are the 40 bits in the text.
         for (std::size_t k = 0; k < d.netSim.size(); k += 9) d.netSim[k].frameSize = 5;
       },
       "no netSim entry has the SID frame size given (48 bits), but entries of a size that SID "
       "frames have do (45 of 40 bits): they are counted as speech; the SID argument may not be "
       "the codec's; check that it gives the size of the SID frames in the netSim trace"},
      {"a JBM trace of the first half", 1, [](ConditionData& d) { d.jbm.resize(d.jbm.size() / 2); },
       "the JBM trace's received frames span media time 0.000 s to 3.960 s, the netSim trace "
       "0.000 s to 7.980 s: 49.6 % of it; the JBM trace may be cut short, or be the trace of a "
       "shorter condition; check that the condition's JBM trace is the whole trace of this "
       "netSim trace"},
  };
  for (const auto& c : cases) {
    ConditionData data = simulated(400, c.framesPerPacket);
    c.mistake(data);
    const std::vector<Note> notes = plausibilityNotes(data, packetsOf(data));
    // Stops the test unless there is exactly one note, as the next line reads the first element.
    ASSERT_EQ(notes.size(), 1u) << c.label;
    EXPECT_EQ(notes[0].text, c.text) << c.label;
  }
}

// A JBM trace whose reading ended early already accounts for its poor coverage, so the coverage
// note is dropped. Both early-ending notes have the same kind and differ only in their text, so
// the outcome depends on which file the text names; the short-profile note stays in both cases.
TEST(MergeNotes, AJbmTraceEndedEarlyIsNotFlaggedTwice) {
  const std::vector<Note> diagnostic = {{NoteKind::jbmCoverage, "covers 50 %"},
                                        {NoteKind::shortProfile, "holds 10 values"}};
  std::vector<Note> notes = {{NoteKind::readingEndedEarly, "jbmTraceFile j.txt: reading ended"}};
  mergeNotes(notes, diagnostic);
  EXPECT_EQ(kindsOf(notes), (std::vector<std::string>{"reading-ended-early", "short-profile"}));
  notes = {{NoteKind::readingEndedEarly, "netSimTraceFile n.txt: reading ended"}};
  mergeNotes(notes, diagnostic);
  EXPECT_EQ(kindsOf(notes),
            (std::vector<std::string>{"reading-ended-early", "jbm-coverage", "short-profile"}));
}

JicoStep step(std::size_t frame, double inserted, double removed, double late) {
  JicoStep s;
  s.jbmPosition = frame;
  s.frame = frame;
  s.inserted = inserted;
  s.removed = removed;
  s.late = late;
  return s;
}

TEST(FindBursts, TheRunOfConsecutiveStepsWithTheMostOperationsOfEachKind) {
  // Frames 3-5 insert 1+2+1 (frame 6 counts nothing, so it is left out of
  // the steps), 8-9 insert 1+1; frames 10 and 12 remove, not consecutively;
  // frame 11 counts late frames between them, frames 20-22 one each, and
  // frame 25 alone more than those three steps together.
  const std::vector<JicoStep> steps = {step(3, 1, 0, 0),  step(4, 2, 0, 0),  step(5, 1, 0, 0),
                                       step(8, 1, 0, 0),  step(9, 1, 0, 0),  step(10, 0, 3, 0),
                                       step(11, 0, 0, 2), step(12, 0, 5, 0), step(20, 0, 0, 1),
                                       step(21, 0, 0, 1), step(22, 0, 0, 1), step(25, 0, 0, 4)};
  // Runs parallel to `steps`, by position in the list and not by frame number. The times use the
  // same product as the expected values below, so exact comparison of doubles holds.
  std::vector<double> times;
  for (const JicoStep& s : steps) times.push_back(static_cast<double>(s.frame) * 0.02);
  JicoBreakdown breakdown;
  findBursts(steps, times, breakdown);
  EXPECT_EQ(breakdown.insertedBurst.operations, 4.0);
  EXPECT_EQ(breakdown.insertedBurst.steps, 3.0);
  EXPECT_EQ(breakdown.insertedBurst.mediaTime, 3 * 0.02);
  // The removals at frames 10 and 12 are not joined across frame 11, so the larger one wins alone
  // with 5 operations in 1 step, not 8.
  EXPECT_EQ(breakdown.removedBurst.operations, 5.0);
  EXPECT_EQ(breakdown.removedBurst.steps, 1.0);
  EXPECT_EQ(breakdown.removedBurst.mediaTime, 12 * 0.02);
  EXPECT_EQ(breakdown.lateBurst.operations, 4.0);
  EXPECT_EQ(breakdown.lateBurst.steps, 1.0);
  EXPECT_EQ(breakdown.lateBurst.mediaTime, 25 * 0.02);
  // Without steps there is no burst to report, and the counts must stay zero.
  JicoBreakdown none;
  findBursts({}, {}, none);
  EXPECT_EQ(none.insertedBurst.operations, 0.0);
}

TEST(ExplainCondition, GivesTheCheckersNumbersAndATimelineThatKeepsEveryPeak) {
  ConditionData data = simulated(30000, 1);
  // One frame played far later than all others, in the middle.
  data.jbm[15000].playTime += 500.0;
  // 60 + 500 = 560 ms. With 49 of every 50 packets received, position 15000 holds packet 15306, so
  // the expected times below are taken from the entry and not from its position.
  const double peak = data.jbm[15000].playTime - data.jbm[15000].rcvTime;
  Diagnostics diagnostics;
  std::vector<Note> notes;
  std::string error;
  ASSERT_TRUE(explainCondition(data, diagnostics, notes, error)) << error;
  EXPECT_TRUE(notes.empty());

  double inserted = 0, removed = 0, late = 0, rate = 0;
  ASSERT_TRUE(
      calculateJicoRate(data.netSim, data.jbm, kRtpClockRate, inserted, removed, late, rate));
  EXPECT_EQ(diagnostics.jicoRateText, jicoRateText(rate));
  EXPECT_EQ(diagnostics.jico.inserted, inserted);
  EXPECT_EQ(diagnostics.jico.removed, removed);
  EXPECT_EQ(diagnostics.jico.netSimEntries, 30000.0);
  // The late frame's offset grows by 25 frames; the drop after it removes
  // none, as no packet lay between it and the next frame.
  EXPECT_EQ(diagnostics.jico.insertedBurst.operations, 25.0);
  EXPECT_EQ(diagnostics.jico.insertedBurst.mediaTime, jbmMediaTime(data.netSim, data.jbm[15000]));
  EXPECT_EQ(diagnostics.jico.removedBurst.operations, 0.0);
  EXPECT_EQ(diagnostics.reserveAt.refPlusMargin - diagnostics.reserveAt.cut,
            diagnostics.reserveAt.margin);
  EXPECT_EQ(diagnostics.reserveText, reserveText(diagnostics.reserveAt.margin));

  const Timeline& timeline = diagnostics.timeline;
  ASSERT_EQ(timeline.buckets.size(), kTimelineBuckets);
  EXPECT_EQ(timeline.largestCut, peak);
  EXPECT_EQ(timeline.largestCutTime, jbmMediaTime(data.netSim, data.jbm[15000]));
  // Spreading 30000 packets over the buckets must lose nothing: the highest bucket maximum has to
  // be the single late frame, and the operations of all buckets must add up to the checker's
  // totals.
  double largest = 0.0;
  double operations = 0.0;
  for (const TimelineBucket& bucket : timeline.buckets) {
    ASSERT_TRUE(bucket.hasCut);
    ASSERT_TRUE(bucket.hasRef);
    largest = std::max(largest, bucket.cutMax);
    EXPECT_LE(bucket.cutMin, bucket.cutMax);
    operations += bucket.inserted + bucket.removed + bucket.late;
  }
  EXPECT_EQ(largest, peak);
  EXPECT_EQ(operations, inserted + removed + late);
}

// The timeline, the plain way: each time's bucket computed on its own.
Timeline plainTimeline(const ConditionData& data, const Timeline& frame) {
  // Only the start, the end and the number of buckets are taken from the timeline under test; the
  // contents are computed afresh.
  Timeline timeline;
  timeline.start = frame.start;
  timeline.end = frame.end;
  timeline.buckets.assign(frame.buckets.size(), TimelineBucket{});
  const std::size_t count = timeline.buckets.size();
  const auto bucketOf = [&](double t) -> std::size_t {
    const double at =
        (t - timeline.start) / (timeline.end - timeline.start) * static_cast<double>(count);
    // The negated comparison sends NaN to the first bucket along with times at or before the
    // start. A time equal to the end gives `at` == `count` and is clamped to the last bucket.
    if (!(at > 0.0)) return 0;
    return std::min(count - 1, static_cast<std::size_t>(at));
  };
  // The flag marks an empty bucket, whose zeros must not count as a minimum or maximum.
  const auto widen = [](bool& has, double& low, double& high, double value) {
    low = has ? std::min(low, value) : value;
    high = has ? std::max(high, value) : value;
    has = true;
  };
  bool anyCut = false;
  for (const JbmTraceEntry& entry : data.jbm) {
    // Skips frames without a valid play time, receive time or timestamp; written as a negation,
    // the first test rejects a NaN play time too.
    if (!(entry.playTime >= 0) || entry.rcvTime < 0 || entry.rtpTs < 0) continue;
    // Adding 0.0 turns a negative zero into a positive one, which matters because the largest
    // delay is compared bit by bit.
    const double delay = entry.playTime - static_cast<double>(entry.rcvTime) + 0.0;
    const double t = jbmMediaTime(data.netSim, entry);
    TimelineBucket& bucket = timeline.buckets[bucketOf(t)];
    widen(bucket.hasCut, bucket.cutMin, bucket.cutMax, delay);
    // The strict comparison keeps the earliest entry in list order among equal delays. `anyCut`
    // lets the first delay in even if it is negative.
    if (!anyCut || delay > timeline.largestCut) {
      timeline.largestCut = delay;
      timeline.largestCutTime = t;
    }
    anyCut = true;
  }
  ReferenceJbm reference(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                         static_cast<double>(data.framesPerPacket * kFrameDuration));
  reference.loadProfile(data.profile, 0, packetsOf(data));
  std::vector<double> refDelays;
  reference.computeReferenceDelays(refDelays);
  const double packetSeconds = data.framesPerPacket * 0.02;
  for (std::size_t k = 0; k < refDelays.size(); ++k) {
    // Reference delays are placed by packet number times packet duration, with no timestamp
    // involved, so wrapping and shuffled frames do not affect them.
    TimelineBucket& bucket = timeline.buckets[bucketOf(static_cast<double>(k) * packetSeconds)];
    widen(bucket.hasRef, bucket.refMin, bucket.refMax, refDelays[k] + kDelayMargin);
  }
  return timeline;
}

// The timeline finds each bucket's range of times once instead of dividing
// for each time: every CuT and reference delay must land where computing its
// bucket alone puts it, for conditions of every length (fewer buckets than
// packets, one per packet), timestamps that wrap, and frames out of order.
TEST(ExplainCondition, TimelineBucketsEachTimeAsComputingItAloneDoes) {
  std::mt19937_64 engine(0x5EED0007);
  for (int round = 0; round < 24; ++round) {
    const auto packets = std::uniform_int_distribution<std::uint32_t>(3, 20000)(engine);
    const std::uint32_t framesPerPacket = round % 2 + 1;
    // Every third round starts at most 90000 ms before the 32-bit limit, so a condition wraps if
    // it has enough frames: about 4500 at the farthest start.
    const std::uint32_t tsStart =
        round % 3 == 0
            ? 0xFFFFFFFFu - std::uniform_int_distribution<std::uint32_t>(0, 90000)(engine)
            : 1000;
    ConditionData data = simulated(packets, framesPerPacket, tsStart);
    for (JbmTraceEntry& frame : data.jbm) {
      // Adds 0 to 50 ms in steps of 1/8 ms, which doubles hold exactly.
      frame.playTime += std::uniform_int_distribution<int>(0, 400)(engine) / 8.0;
    }
    // Puts the JBM frames out of order in rounds 3, 7, 11 and so on; rounds 3 and 15 also start
    // near the wrap.
    if (round % 4 == 3) std::shuffle(data.jbm.begin(), data.jbm.end(), engine);
    Diagnostics diagnostics;
    std::vector<Note> notes;
    std::string error;
    const std::string label = "round " + std::to_string(round);
    ASSERT_TRUE(explainCondition(data, diagnostics, notes, error)) << label << ": " << error;
    const Timeline& timeline = diagnostics.timeline;
    const Timeline expected = plainTimeline(data, timeline);
    // Comparing bits also tells 0.0 from -0.0, which `==` would not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(timeline.largestCut),
              std::bit_cast<std::uint64_t>(expected.largestCut))
        << label;
    EXPECT_EQ(timeline.largestCutTime, expected.largestCutTime) << label;
    ASSERT_EQ(timeline.buckets.size(), expected.buckets.size()) << label;
    for (std::size_t b = 0; b < timeline.buckets.size(); ++b) {
      const TimelineBucket& got = timeline.buckets[b];
      const TimelineBucket& want = expected.buckets[b];
      EXPECT_TRUE(got.hasCut == want.hasCut && got.cutMin == want.cutMin &&
                  got.cutMax == want.cutMax && got.hasRef == want.hasRef &&
                  got.refMin == want.refMin && got.refMax == want.refMax)
          << label << ", bucket " << b;
    }
  }
}

// Buckets follow packets, not frames: 40 packets of two frames give 40 buckets, not 80.
TEST(ExplainCondition, AShortConditionHasABucketPerPacket) {
  const ConditionData data = simulated(40, 2);
  Diagnostics diagnostics;
  std::vector<Note> notes;
  std::string error;
  ASSERT_TRUE(explainCondition(data, diagnostics, notes, error)) << error;
  EXPECT_EQ(diagnostics.timeline.buckets.size(), 40u);
  EXPECT_EQ(diagnostics.timeline.start, 0.0);
}

}  // namespace
}  // namespace jbmcheck::campaign
