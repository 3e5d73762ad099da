/*
 * Compares the stamps of one input file taken before, during and after its condition's run, and
 * words the differences. inputChange measures each stamp against the one from before the run and
 * returns an empty text when they agree; a text that is not empty is meant for markInputChanged,
 * which turns the result into an error.
 */
#include "campaign/run/input_change.h"

#include <vector>

namespace jbmcheck::campaign {

namespace {

// The input's words in a message, by its argument.
std::string inputWords(const std::string& argument) {
  if (argument == "profile") return "the profile";
  if (argument == "netsim") return "the netSim trace";
  if (argument == "sid") return "the SID file";
  if (argument == "jbm") return "the JBM trace";
  return "the input " + argument;
}

// Adds to `what` the fields in which `other` differs from `base`, each once.
void addDifferences(const FileStamp& base, const FileStamp& other, std::vector<std::string>& what) {
  // The same field often differs at several moments; comparing by content lists it once, in the
  // order first found.
  const auto add = [&what](const char* field) {
    for (const std::string& known : what) {
      if (known == field) return;
    }
    what.push_back(field);
  };
  if (base.exists != other.exists) {
    add(base.exists ? "the file went missing" : "the file appeared");
    // With the file absent on one side, comparing the other fields would say nothing more.
    return;
  }
  if (base.regular != other.regular) add("kind");
  if (base.device != other.device) add("device");
  if (base.inode != other.inode) add("inode");
  if (base.size != other.size) add("size");
  if (base.modifiedSeconds != other.modifiedSeconds ||
      base.modifiedNanoseconds != other.modifiedNanoseconds) {
    add("modification time");
  }
  if (base.changedSeconds != other.changedSeconds ||
      base.changedNanoseconds != other.changedNanoseconds) {
    add("change time");
  }
}

}  // namespace

std::string inputChange(const InputWatch& watch) {
  std::vector<std::string> what;
  // Without a hash its two stamps were never filled in, and comparing them would report false
  // differences.
  if (watch.hashed) {
    addDifferences(watch.beforeRun, watch.hashOpened, what);
    addDifferences(watch.beforeRun, watch.hashEnded, what);
  }
  addDifferences(watch.beforeRun, watch.afterRun, what);
  std::string text;
  for (std::size_t k = 0; k < what.size(); ++k) {
    // Three entries read "size, modification time and change time"; two are joined by " and "
    // alone.
    text += k == 0 ? "" : k + 1 == what.size() ? " and " : ", ";
    text += what[k];
  }
  return text;
}

void markInputChanged(ConditionResult& result, const InputFile& file, const std::string& change) {
  result.status = kInputChangedStatus;
  result.outcome = Outcome::error;
  result.message = inputWords(file.argument) + " " + file.path +
                   " changed while the condition ran (" + change +
                   "): the verdict and the recorded SHA-256 may be of different bytes";
  // With the numbers gone no verdict stands, and runCampaign starts no diagnostics for the
  // condition.
  result.numbers.reset();
  result.resultLine.clear();
  result.plot.clear();
  result.hasPlot = false;
}

}  // namespace jbmcheck::campaign
