// The plausibility notes on the condition generator's own conditions: each is
// sound (its profile drove its trace, its frames per packet and SID size are
// the ones given), so none may raise a note, however much of it is silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/result_format.h"
#include "explain/diagnostics.h"
#include "tests/support/temp_files.h"
#include "tools/simulate/condition.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

std::string describe(const simulate::ConditionSettings& s, const std::vector<Note>& notes) {
  std::string text =
      printed("seed %ju, %u frame(s) per packet, %u packets, %g %% silence, %g %% loss, buffer %d:",
              static_cast<std::uintmax_t>(s.seed), s.framesPerPacket, s.packets, s.silencePercent,
              s.lossPercent, static_cast<int>(s.buffer));
  for (const Note& note : notes)
    text += "\n  " + std::string(noteKindWord(note.kind)) + ": " + note.text;
  return text;
}

// A SID frame travels alone in its packet at two frames per packet as well: a
// trace that is mostly silence once had too few pairs of frames in one packet
// and was taken for one of a frame per packet, which raised the
// frames-per-packet note and, read at that count, the profile-fit note.
TEST(PlausibilityNotes, NoneOnSoundGeneratedConditionsWithDtxAtBothFrameCounts) {
  constexpr int kConditions = 300;
  constexpr double kSilences[] = {20.0, 50.0, 70.0, 80.0, 90.0};
  constexpr simulate::BufferMode kBuffers[] = {
      simulate::BufferMode::kAdaptive, simulate::BufferMode::kDeep, simulate::BufferMode::kNervous};
  ScratchDir dir;
  int checked = 0;
  for (int k = 0; k < kConditions; ++k) {
    simulate::ConditionSettings settings;
    settings.seed = static_cast<std::uint64_t>(k) + 1;
    settings.framesPerPacket = 1 + static_cast<std::uint32_t>(k % 2);
    settings.packets = 300 + static_cast<std::uint32_t>(k * 37 % 1700);
    settings.silencePercent = kSilences[k / 2 % std::size(kSilences)];
    settings.lossPercent = static_cast<double>(k % 9);
    settings.buffer = kBuffers[k / 10 % std::size(kBuffers)];
    ASSERT_TRUE(simulate::writeCondition(settings, dir.root().string()));

    const ConditionInputs inputs{dir.path("profile.txt"), std::to_string(settings.framesPerPacket),
                                 dir.path("netsim.txt"), "48", dir.path("jbm.txt")};
    ConditionData data;
    std::string error;
    ASSERT_TRUE(readCondition(inputs, data, error)) << error;
    Diagnostics diagnostics;
    std::vector<Note> notes;
    ASSERT_TRUE(explainCondition(std::move(data), diagnostics, notes, error)) << error;
    EXPECT_TRUE(notes.empty()) << describe(settings, notes);
    ++checked;
  }
  EXPECT_EQ(checked, kConditions);
}

}  // namespace
}  // namespace jbmcheck::campaign
