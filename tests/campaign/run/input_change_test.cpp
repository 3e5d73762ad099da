/*
 * Checks how a change of an input file during a condition's run is found and reported. inputChange
 * compares stamps of one file taken at different moments and gives the differences as text, empty
 * when there are none; markInputChanged puts such a text into an error result. The cases are built
 * from one base stamp with a few fields altered, so the expected text follows from those fields.
 */
#include "campaign/run/input_change.h"

#include <gtest/gtest.h>

#include <string>

namespace jbmcheck::campaign {
namespace {

FileStamp aStamp() {
  FileStamp stamp;
  stamp.exists = true;
  stamp.regular = true;
  stamp.device = 2049;
  stamp.inode = 77;
  stamp.size = 1000;
  stamp.modifiedSeconds = 1700000000;
  stamp.modifiedNanoseconds = 5;
  stamp.changedSeconds = 1700000000;
  stamp.changedNanoseconds = 5;
  return stamp;
}

// Each field of a stamp, changed at each moment it is looked at, is found
// and named; an input that stayed as it was is no change.
TEST(InputChange, EveryFieldAtEveryMomentIsFound) {
  const auto with = [](auto change) {
    FileStamp stamp = aStamp();
    change(stamp);
    return stamp;
  };
  const FileStamp same = aStamp();
  // Only the nanoseconds of the two times differ here, so a comparison by whole seconds would
  // report the size alone.
  const FileStamp rewritten = with([](FileStamp& s) {
    s.size = 2000;
    s.modifiedNanoseconds = 9;
    s.changedNanoseconds = 9;
  });
  const FileStamp replaced = with([](FileStamp& s) { s.inode = 78; });
  const FileStamp moved = with([](FileStamp& s) { s.device = 2050; });
  // The time goes back, from 1700000000 to 1: an older time counts as a change too.
  const FileStamp touched = with([](FileStamp& s) { s.modifiedSeconds = 1; });
  const FileStamp chmodded = with([](FileStamp& s) { s.changedSeconds = 1; });
  const FileStamp fifo = with([](FileStamp& s) { s.regular = false; });
  // A default stamp stands for a file that is not there; against it, only the absence or
  // appearance is reported, not the other fields that differ.
  const FileStamp missing;
  const struct {
    const char* what;
    // In order: the stamp at the start, whether the file was hashed, the stamps before and after
    // the hash, and the stamp at the end. Without a hash the middle two are not compared.
    InputWatch watch;
    const char* change;
  } cases[] = {
      {"stayed, hashed", {same, true, same, same, same}, ""},
      {"stayed, not hashed", {same, false, missing, missing, same}, ""},
      {"missing throughout", {missing, false, missing, missing, missing}, ""},
      {"rewritten while the checker ran",
       {same, true, same, same, rewritten},
       "size, modification time and change time"},
      {"rewritten before the hash",
       {same, true, rewritten, rewritten, rewritten},
       "size, modification time and change time"},
      {"rewritten while hashed",
       {same, true, same, rewritten, rewritten},
       "size, modification time and change time"},
      {"rewritten and put back in size", {same, true, same, same, touched}, "modification time"},
      {"replaced by another file", {same, true, same, same, replaced}, "inode"},
      {"on another device", {same, true, moved, moved, moved}, "device"},
      {"its change time only", {same, true, same, same, chmodded}, "change time"},
      {"replaced by a FIFO", {same, false, missing, missing, fifo}, "kind"},
      {"removed", {same, true, same, same, missing}, "the file went missing"},
      {"made during the run", {missing, false, missing, missing, same}, "the file appeared"},
      {"not hashed, rewritten",
       {same, false, missing, missing, rewritten},
       "size, modification time and change time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputChange(c.watch), c.change) << c.what;
  }
}

// The condition becomes an error that names the input and what changed, and
// keeps nothing of the checker's verdict on other bytes.
TEST(InputChange, TheConditionBecomesAnErrorNamingTheInput) {
  // Filled as a finished pass, so that what is checked as empty below had something to lose.
  ConditionResult result;
  result.status = "0";
  result.outcome = Outcome::passed;
  // Holds a value, though a default one: the check below is that the optional itself is emptied.
  result.numbers = CheckerNumbers();
  result.resultLine = "p.txt;1;j.txt;20.0;0.0;0";
  result.plot = {{0.0, 1.0, 2.0}};
  result.hasPlot = true;
  markInputChanged(result, {"jbm", "cases/j.txt", 10, "ab"}, "size");
  EXPECT_EQ(result.status, kInputChangedStatus);
  EXPECT_EQ(result.outcome, Outcome::error);
  EXPECT_EQ(result.message,
            "the JBM trace cases/j.txt changed while the condition ran (size): the verdict and "
            "the recorded SHA-256 may be of different bytes");
  EXPECT_FALSE(result.numbers);
  EXPECT_TRUE(result.resultLine.empty());
  EXPECT_TRUE(result.plot.empty());
  EXPECT_FALSE(result.hasPlot);
}

}  // namespace
}  // namespace jbmcheck::campaign
