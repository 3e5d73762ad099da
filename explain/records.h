// What the explanation of a condition finds: its plausibility notes, where
// its delay reserve was set, its JICO operations by kind and their worst
// bursts, and its delays over media time. Plain records, shared by the
// explanation (explain/diagnostics.h) and the campaign's results, and where
// a media time falls among a timeline's buckets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck::campaign {

// The kinds of plausibility note. All but readingEndedEarly are the
// explanation's own (plausibilityNotes); that one is the checker's warning.
enum class NoteKind {
  profileFit,
  shortProfile,
  framesPerPacket,
  sidSize,
  jbmCoverage,
  readingEndedEarly,
};

// What is said of a kind of note: its word (in the reports, the log lines,
// the JUnit properties "note.WORD", the pages and --allow-note), what it
// means, in a few words, and its advice: what may be wrong and what to
// check, which ends every note of the kind (noteText), so that a note read
// alone says where to look.
struct NoteKindInfo {
  NoteKind kind;
  const char* word;
  const char* meaning;
  const char* advice;
};

// Every kind, in the order the help text lists them.
inline constexpr NoteKindInfo kNoteKinds[] = {
    {NoteKind::profileFit, "profile-fit",
     "the netSim trace's network delays do not follow the profile",
     "the profile may be that of another condition; check that it is the profile that drove the "
     "network simulator for this netSim trace"},
    {NoteKind::shortProfile, "short-profile",
     "the profile holds fewer values than the reference model takes",
     "the profile may be cut short, or be that of a shorter condition; check that it is the whole "
     "profile of this netSim trace"},
    {NoteKind::framesPerPacket, "frames-per-packet",
     "the netSim trace looks like one of the other number of frames per packet",
     "the framesPerPacket argument may not be the trace's; check that it is the number of frames "
     "per packet the netSim trace was made with"},
    {NoteKind::sidSize, "sid-size",
     "no netSim entry has the SID frame size given, but some have a SID frame's size",
     "the SID argument may not be the codec's; check that it gives the size of the SID frames in "
     "the netSim trace"},
    {NoteKind::jbmCoverage, "jbm-coverage",
     "the JBM trace covers less than 90 % of the netSim trace's media time",
     "the JBM trace may be cut short, or be the trace of a shorter condition; check that the "
     "condition's JBM trace is the whole trace of this netSim trace"},
    {NoteKind::readingEndedEarly, "reading-ended-early",
     "the checker's reading of a trace ended before the trace did",
     "the file may hold an empty or broken line amid its data, and the verdicts are on the lines "
     "before it only; check that line of the file"},
};

inline const char* noteKindWord(NoteKind kind) {
  for (const NoteKindInfo& info : kNoteKinds) {
    if (info.kind == kind) return info.word;
  }
  return "";  // not reached: every kind is in the table
}

// A note's text: `facts`, what raised it with its numbers, then the advice
// of its kind ("FACTS; ADVICE"), on one line.
inline std::string noteText(NoteKind kind, std::string_view facts) {
  std::string text(facts);
  for (const NoteKindInfo& info : kNoteKinds) {
    if (info.kind == kind) (text += "; ") += info.advice;
  }
  return text;
}

// Sets `kind` to the kind spelled `word`. Returns false, leaving `kind` as it
// was, when no kind is spelled so.
inline bool noteKindOfWord(std::string_view word, NoteKind& kind) {
  for (const NoteKindInfo& info : kNoteKinds) {
    if (word == info.word) {
      kind = info.kind;
      return true;
    }
  }
  return false;
}

// A plausibility note: something about a condition that changes no verdict,
// but may mean the condition is not the one that was meant to be checked.
struct Note {
  NoteKind kind = NoteKind::profileFit;
  std::string text;  // what raised it, with its numbers, and its kind's advice
};

// Where the delay reserve was set: the compared quantile with the smallest
// margin (the first such quantile on a tie).
struct ReserveQuantile {
  double percent = 0.0;        // the quantile, 0.0 to 89.9
  double cut = 0.0;            // the CuT's delay there, ms
  double refPlusMargin = 0.0;  // the reference delay + 60 ms there
  double margin = 0.0;         // refPlusMargin - cut: the reserve
};

// The worst burst of a kind of operation: of the runs of consecutive steps
// (frame to next played frame) that each hold at least one operation of that
// kind, the one with the most operations (the first of equal ones), however
// many steps it takes: a single step that removes 40 frames is worse than
// three steps of one each.
struct Burst {
  double operations = 0.0;  // the operations of the run; 0 when there is none
  double steps = 0.0;       // the steps of the run
  double mediaTime = 0.0;   // s, the media time of the run's first frame
};

// The JICO operations by kind, as the checker counted them.
struct JicoBreakdown {
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  double netSimEntries = 0.0;  // what the rate divides by
  Burst insertedBurst;
  Burst removedBurst;
  Burst lateBurst;
};

// One span of media time of the delay timeline: the smallest and largest CuT
// delay of the frames played in it, of the reference delay + 60 ms of its
// packets, and the operations of the steps that end in it. A span without a
// frame (or a packet) has no CuT (reference) values.
struct TimelineBucket {
  bool hasCut = false;
  double cutMin = 0.0;
  double cutMax = 0.0;
  bool hasRef = false;
  double refMin = 0.0;
  double refMax = 0.0;
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
};

// The delays over the condition's media time (seconds from the netSim trace's
// first timestamp), in buckets of equal span, few enough to draw however long
// the condition: each keeps its extremes, so no peak is lost.
struct Timeline {
  double start = 0.0;  // s, the start of the first bucket
  double end = 0.0;    // s, the end of the last
  std::vector<TimelineBucket> buckets;
  double largestCut = 0.0;      // ms, the largest CuT delay of all frames
  double largestCutTime = 0.0;  // s, its media time
};

// The bucket that media time `t` falls in among `count` buckets of equal span
// from `start` to `end`: a timeline's bucket, or the column of a drawing
// that gathers a timeline's buckets. A time before the start (and NaN) falls
// in the first, one at or past the end in the last; every time in the first
// where `end` is not after `start`. REQUIRES: count > 0.
inline std::size_t bucketIndex(double start, double end, std::size_t count, double t) {
  if (!(end > start)) return 0;
  const double at = (t - start) / (end - start) * static_cast<double>(count);
  if (!(at > 0.0)) return 0;
  return at >= static_cast<double>(count) ? count - 1 : static_cast<std::size_t>(at);
}

// What the campaign's own look at a finished condition gave, from the same
// reading, matching and reference model as the checker's run.
struct Diagnostics {
  // The reserve and the JICO rate as the result line prints them ("%.1f",
  // "%f"): the campaign compares them with the checker's.
  std::string reserveText;
  std::string jicoRateText;
  ReserveQuantile reserveAt;
  JicoBreakdown jico;
  Timeline timeline;
};

}  // namespace jbmcheck::campaign
