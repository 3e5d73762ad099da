// The one table of the kinds of note: every kind has a word of its own, which
// reads back as that kind, a meaning, and an advice that ends its notes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "explain/records.h"

namespace jbmcheck::campaign {
namespace {

TEST(NoteKinds, EveryKindHasAWordOfItsOwnThatReadsBackAsIt) {
  std::set<std::string> words;
  for (int k = 0; k <= static_cast<int>(NoteKind::readingEndedEarly); ++k) {
    const NoteKind kind = static_cast<NoteKind>(k);
    const std::string word = noteKindWord(kind);
    EXPECT_NE(word, "") << "kind " << k << " is not in kNoteKinds";
    EXPECT_TRUE(words.insert(word).second) << word << " is the word of two kinds";
    NoteKind back = NoteKind::profileFit;
    EXPECT_TRUE(noteKindOfWord(word, back)) << word;
    EXPECT_EQ(back, kind) << word;
  }
  for (const NoteKindInfo& info : kNoteKinds) {
    EXPECT_NE(std::string(info.meaning), "") << info.word;
    // What may be wrong, then what to check.
    const std::string advice = info.advice;
    EXPECT_LT(advice.find(" may "), advice.find("; check ")) << info.word;
    EXPECT_NE(advice.find("; check "), std::string::npos) << info.word;
    EXPECT_EQ(noteText(info.kind, "raised"), "raised; " + advice) << info.word;
  }
  NoteKind unchanged = NoteKind::sidSize;
  EXPECT_FALSE(noteKindOfWord("jbm-coverage ", unchanged));
  EXPECT_FALSE(noteKindOfWord("", unchanged));
  EXPECT_EQ(unchanged, NoteKind::sidSize);
}

}  // namespace
}  // namespace jbmcheck::campaign
