/*
 * Builds the help text and the version line of the command. The help is partly fixed text, wrapped
 * by hand, and partly made from two tables, kNoteKinds and kExitStatuses, so that a new note kind
 * or exit status appears in it without an edit here. The table parts are gathered as a list of
 * words by noteKindWords, or by statusParagraph through appendWords, and then broken into lines by
 * filled. helpText joins the pieces in their printed order, which matters because the first fixed
 * text ends in the middle of an option's description.
 */
#include "campaign/cli/help.h"

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "campaign/records/exit_status.h"
#include "explain/records.h"

namespace jbmcheck::campaign {

namespace {

// The paragraphs made from the tables end their lines before this column.
constexpr std::size_t kWidth = 81;
// Where the text of an option begins.
constexpr std::size_t kOptionTextColumn = 23;

// Breaks off after "KIND is" because the list of kinds, made by noteKindWords, completes that
// sentence on the next line. Option texts start at column 23 by hand, and must stay in step with
// kOptionTextColumn, the indent of that list.
constexpr const char* kUsageAndOptions =
    "Usage: jbmcheck-campaign [options] CONDITIONS\n"
    "       jbmcheck-campaign [options] --explain [--] PROFILE FPP NETSIM SID JBM\n"
    "       jbmcheck-campaign --diagnose [--] PROFILE FPP NETSIM SID JBM\n"
    "       jbmcheck-campaign --merge [--allow-partial] [-o OUT] DIR...\n"
    "       jbmcheck-campaign --compare [options] [-o OUT] BASELINE CANDIDATE\n"
    "       jbmcheck-campaign --history STORE [--build LABEL]... --import REPORT...\n"
    "       jbmcheck-campaign --trend STORE [-o OUT] [--last N] [--label K=V]...\n"
    "                         [--drift MS] [--jico-drift PP] [--over N]\n"
    "\n"
    "Runs the checker (jbmcheck -v) once per condition of CONDITIONS, a CSV file with a\n"
    "header row (\"-\" reads standard input): the columns profile, framesPerPacket,\n"
    "netsim, sid and jbm give the checker's five arguments, name (optional) names the\n"
    "condition, every other column is a label carried into the outputs. Relative paths\n"
    "are relative to the CSV file's folder. Writes results.csv, results.json,\n"
    "results.xml (JUnit) and index.html into the output folder, and on standard error\n"
    "a line per condition that failed, had an error or has a note, then a summary.\n"
    "The records name each condition's inputs with their SHA-256, and the checker's.\n"
    "The report explains each finished condition: where its delay reserve was set,\n"
    "its delays and JICO operations over media time, and notes on inputs that look\n"
    "mistaken; none of them changes a verdict.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR     output folder, replaced as a whole by the report (default:\n"
    "                       jbmcheck-report); refused when it holds other files\n"
    "      --force          replace an output folder that holds other files too (they\n"
    "                       are deleted)\n"
    "  -j, --jobs N         conditions run at once (default: the number of cores)\n"
    "      --checker PATH   the checker to run (default: jbmcheck beside this program)\n"
    "      --timeout S      seconds a run may take before it is ended (default 3600)\n"
    "      --shard K/N      run only the conditions whose position modulo N is K\n"
    "      --merge          combine the output folders DIR... of shards into one report\n"
    "      --explain        check and explain one condition given by the checker's five\n"
    "                       arguments, as a conditions file of one row would\n"
    "      --diagnose       print one condition's diagnostics and notes as JSON (what\n"
    "                       the campaign runs after each finished condition)\n"
    "      --no-diagnostics the verdicts only: no second run per condition, so no\n"
    "                       diagnostics and only the checker's own notes\n"
    "      --strict         a condition with a note is noted: an error in the status\n"
    "                       (2), the summary, results.* and the page; with --compare\n"
    "                       or --baseline any note of the candidate regresses\n"
    "      --allow-note KIND  leave notes of KIND out of --strict and out of a\n"
    "                       comparison's new notes (repeatable); KIND is\n";

// Begins with a new option, so the text before it must have ended its line, as filled does. The
// empty line at the end sets the options apart from the exit status paragraphs.
constexpr const char* kOptionsAfterTheKinds =
    "      --keep-going     run the conditions that pass the conditions-file check and\n"
    "                       report the others as errors (status \"refused\")\n"
    "      --allow-partial  with --merge: merge the shards present when some are\n"
    "                       missing, and mark the report partial; with --compare or\n"
    "                       --baseline: compare a partial merge (a warning says it),\n"
    "                       which is otherwise not compared (status 2)\n"
    "      --compare        compare two campaigns' output folders, their conditions\n"
    "                       paired by name: writes comparison.csv, comparison.json,\n"
    "                       comparison.xml (JUnit) and index.html into OUT (default:\n"
    "                       jbmcheck-compare), a line per regression on standard error\n"
    "      --baseline DIR   after the campaign, compare its report with the report in\n"
    "                       DIR, into the folder OUT-compare beside the report\n"
    "      --reserve-tolerance MS  with --compare or --baseline: a delay reserve that\n"
    "                       drops by more than MS ms regresses (rises: improves)\n"
    "      --jico-tolerance PP  likewise a JICO rate that rises by more than PP points\n"
    "      --junit-properties WHERE  where results.xml and comparison.xml put a test\n"
    "                       case's labels, arguments and notes (a pair's change):\n"
    "                       system-out (default: NAME=VALUE lines after its text\n"
    "                       there, valid against the common JUnit schema) or testcase\n"
    "                       (its own <properties>, as earlier versions wrote them)\n"
    "      --history STORE  after the campaign, the merge or --baseline, record the\n"
    "                       report in STORE: an SQLite file (made on first use) or a\n"
    "                       postgresql:// URI; status 4 when the store refuses\n"
    "      --build LABEL    the build the record is of (default: $CI_COMMIT_SHA,\n"
    "                       $GITHUB_SHA, $GIT_COMMIT or $BUILD_VCS_NUMBER, else unknown)\n"
    "      --import         with --history: record the report folders REPORT..., oldest\n"
    "                       first, each named by its --build (one per REPORT) or its\n"
    "                       folder's name; a report recorded before is not doubled\n"
    "      --trend STORE    write the trend of the history in STORE into OUT (default:\n"
    "                       jbmcheck-trend): index.html, a page per condition,\n"
    "                       trend.csv and trend.json\n"
    "      --last N         with --trend: only the last N builds\n"
    "      --label K=V      with --trend: only the conditions whose label K is V\n"
    "                       (repeatable)\n"
    "      --drift MS       with --trend and --over: a condition whose reserve fell by\n"
    "                       more than MS ms over the last N builds drifted (status 1)\n"
    "      --jico-drift PP  likewise a JICO rate that rose by more than PP points\n"
    "      --over N         the builds --drift and --jico-drift look back over\n"
    "  -h, --help           print this text\n"
    "      --version        print the version\n"
    "\n";

// `words` as lines of at most kWidth characters, each `indent` blanks in,
// broken at the blanks between words only.
std::string filled(const std::vector<std::string>& words, std::size_t indent) {
  std::string text;
  std::string line;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. A line of 75 characters still takes a word of 5, since
    // 75 + 1 + 5 is 81, while a word of 6 starts the next line. A word too long for any line is
    // not split but put on a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line.clear();
    }
    // An empty `line` means that a new one starts, the first as well as those after a break, so
    // each gets the indent in place of a separating blank.
    line += line.empty() ? std::string(indent, ' ') + word : " " + word;
  }
  // The last line is still pending when the loop ends. Without any words the result is a lone line
  // end.
  return text + line + "\n";
}

// "a, b or c" as words.
std::vector<std::string> noteKindWords() {
  std::vector<std::string> words;
  const std::size_t count = std::size(kNoteKinds);
  for (std::size_t k = 0; k < count; ++k) {
    // "or" is a word of its own, so filled may break the line on either side of it. With a single
    // kind there is nothing to join and it is left out.
    if (k + 1 == count && k > 0) words.emplace_back("or");
    // The comma follows every kind but the last two. With three kinds, k = 0 gets one (0 + 2 < 3),
    // k = 1 does not because "or" comes next, and k = 2 ends the list.
    words.emplace_back(std::string(kNoteKinds[k].word) + (k + 2 < count ? "," : ""));
  }
  return words;
}

// Appends the words of `text` to `words`, the first of them after `lead`.
void appendWords(std::vector<std::string>& words, std::string_view text,
                 const std::string& lead = "") {
  // Only `text` is scanned for blanks, so a blank inside `lead` does not split: the lead "2 " and
  // the text "an error" give the words "2 an" and "error".
  std::string word = lead;
  for (const char c : text) {
    if (c != ' ') {
      word += c;
      continue;
    }
    // Two blanks in a row would push an empty word here, which filled would print as an extra
    // blank, so the texts need single blanks between their words.
    words.push_back(std::move(word));
    // A moved-from string has an unspecified value; clear makes it empty for the next word.
    word.clear();
  }
  // The last word has no blank after it. This push also happens for an empty `text`, so at least
  // one word is added by every call, which the uses of words.back() in statusParagraph rely on.
  words.push_back(std::move(word));
}

// `opening`, then "N meaning; N meaning." for each status of `kind`, its
// number glued to the word after it so that no line ends with a number.
std::string statusParagraph(const char* opening, StatusKind kind) {
  std::vector<std::string> words;
  appendWords(words, opening);
  // Keeps the ';' off the opening, whose last word is at the back of the list when the first
  // status arrives.
  bool first = true;
  for (const ExitStatus& status : kExitStatuses) {
    if (status.kind != kind) continue;
    // Ends the previous meaning, not this one: the mark is joined to the last word already in the
    // list, so no line can start with it. Two statuses 0 and 1 with the meanings "good" and "bad"
    // would read "0 good; 1 bad".
    if (!first) words.back() += ';';
    first = false;
    appendWords(words, status.meaning, std::to_string(status.status) + " ");
  }
  // The last status gets its full stop only after the loop, since until then it is not known
  // whether another of this kind follows.
  words.back() += '.';
  return filled(words, 0);
}

}  // namespace

std::string helpText() {
  // The first + needs filled's std::string on its right, as two of the fixed texts could not be
  // added directly. Each paragraph ends its own line, so no separators are needed between them. A
  // new StatusKind has to be given its own paragraph here, or its statuses stay out of the help.
  return kUsageAndOptions + filled(noteKindWords(), kOptionTextColumn) + kOptionsAfterTheKinds +
         statusParagraph("Exit status:", StatusKind::campaign) +
         statusParagraph("With --compare or --baseline the status is the comparison's:",
                         StatusKind::comparison) +
         statusParagraph("With --trend the status is the trend's:", StatusKind::trend) +
         statusParagraph("With --import:", StatusKind::import);
}

// Starts from a std::string so that the + signs join text rather than add to a pointer.
std::string versionText() { return std::string("jbmcheck-campaign ") + JBMCHECK_VERSION + "\n"; }

}  // namespace jbmcheck::campaign
