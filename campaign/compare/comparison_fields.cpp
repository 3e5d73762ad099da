/*
 * Turns lists, criterion bits and tolerances into the words that the comparison's files and page
 * share.
 */
#include "campaign/compare/comparison_fields.h"

namespace jbmcheck::campaign {

std::string joinedWords(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  // The separator goes in once there is text before it, so an empty list gives an empty text.
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

std::vector<std::string> criterionWords(unsigned criteria) {
  std::vector<std::string> words;
  if ((criteria & kByVerdict) != 0) words.emplace_back("verdict");
  if ((criteria & kByReserve) != 0) words.emplace_back("reserve");
  if ((criteria & kByJicoRate) != 0) words.emplace_back("jicoRate");
  if ((criteria & kByNote) != 0) words.emplace_back("note");
  return words;
}

std::vector<std::string> allowedNoteWords(const NoteRules& rules) {
  std::vector<std::string> words;
  for (const NoteKind kind : rules.allowed) words.emplace_back(noteKindWord(kind));
  return words;
}

std::string toleranceText(const std::optional<double>& tolerance) {
  // A tolerance of 5.0 reads 5, and one of zero reads 0, which is not the same as off.
  return tolerance ? printed("%g", *tolerance) : std::string("off");
}

}  // namespace jbmcheck::campaign
