// Whether a condition's input files stayed as they were while it ran: the
// SHA-256 a report records must be of the bytes the checker read, and a
// trace rewritten between the hash and the checker's read (or while either
// reads it) would give a verdict on other bytes than those recorded. Each
// input is looked at just before the checker starts, by its hash, and once
// the checker has ended; a file whose device, inode, size, modification or
// change time differ between any two makes the condition an error.
#pragma once

#include <string>

#include "campaign/conditions/regular_file.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// What was seen of one input file over a condition's run.
struct InputWatch {
  FileStamp beforeRun;  // stat just before the checker started
  bool hashed = false;  // the hash read it whole: the two stamps below are set
  FileStamp hashOpened;
  FileStamp hashEnded;
  FileStamp afterRun;  // stat once the checker had ended
};

// What differs between the stamps of `watch`, as a list for a message
// ("size, modification time and change time", "the file appeared"); empty
// when the file stayed as it was.
std::string inputChange(const InputWatch& watch);

// Makes `result` the error of a condition whose input `file` changed while
// it ran (`change`, from inputChange): status kInputChangedStatus, a message
// that names the input and what changed, and none of the checker's numbers,
// verdicts or plot, which may be of other bytes.
void markInputChanged(ConditionResult& result, const InputFile& file, const std::string& change);

}  // namespace jbmcheck::campaign
