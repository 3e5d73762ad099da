// Why a condition failed, and whether it is the condition that was meant: the
// campaign's own look at a finished condition. It reads the inputs with the
// checker's readers and runs its validation, matching and reference model, so
// the numbers it explains are the checker's own; it changes no verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/evaluate_condition.h"
#include "evaluation/evaluation.h"
#include "explain/records.h"
#include "input/traces.h"

namespace jbmcheck::campaign {

// The checker's five arguments for one condition.
struct ConditionInputs {
  std::string profile;
  std::string framesPerPacket;
  std::string netsim;
  std::string sid;
  std::string jbm;
};

// A condition as the checker's readers give it, the JBM trace validated.
using ConditionData = ConditionLists;

// The most buckets of a timeline.
inline constexpr std::size_t kTimelineBuckets = 600;

// Reads a condition as the checker does. Returns false, with `error` naming
// the step, when the checker would refuse it; the readers' own messages have
// then gone to standard error.
bool readCondition(const ConditionInputs& inputs, ConditionData& data, std::string& error);

// The diagnostics of a condition and its plausibility notes, from the
// checker's own evaluation (evaluateCondition), which frees `data` as it goes.
// Returns false, with `error`, when the condition cannot be evaluated;
// `diagnostics` and `notes` are then left as they were.
bool explainCondition(ConditionData data, Diagnostics& diagnostics, std::vector<Note>& notes,
                      std::string& error);

// The notes about the inputs themselves (all kinds but "reading-ended-early",
// which the checker's warnings give): whether the profile fits the netSim
// trace and is long enough, whether framesPerPacket and the SID sizes agree
// with it, and whether the JBM trace covers it. `packetCount` is the number of
// packets the reference model runs over.
std::vector<Note> plausibilityNotes(const ConditionData& data, std::uint32_t packetCount);

// The worst burst (see Burst) of each kind of operation in `steps` (in trace order),
// the media time of a step being that of its JBM entry.
void findBursts(const std::vector<JicoStep>& steps, const std::vector<double>& stepTimes,
                JicoBreakdown& breakdown);

// The media time of each netSim entry and JBM entry in seconds from the netSim
// trace's first timestamp (the JBM trace's timestamps are unwrapped, the
// netSim trace's are taken as the nearest to its first one).
double netSimMediaTime(const std::vector<NetSimEntry>& netSim, std::size_t position);
double jbmMediaTime(const std::vector<NetSimEntry>& netSim, const JbmTraceEntry& entry);

// The notes the diagnostics add to those of the checker's warnings: a JBM
// trace whose reading ended early covers less of the netSim trace, which its
// warning already says, so that coverage note is left out.
void mergeNotes(std::vector<Note>& notes, const std::vector<Note>& diagnosticNotes);

}  // namespace jbmcheck::campaign
