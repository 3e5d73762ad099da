// Writes the campaign's pages for COUNT made-up conditions into OUT:
// index.html and, unless --index-only, conditions/NNNNNN.html for each (and
// the conditions/condition.css and condition.js they share), as a
// campaign of that many example-size conditions would (two label columns, a
// tenth of them failed, some errors and notes, the worst reserve shared by
// several, plots of 1000 rows, timelines of 200 buckets, a few hostile names). The same COUNT gives
// the same bytes. For the page tests in headless Chromium and bench/page.sh. Usage:
// jbmcheck-write-pages OUT COUNT [--index-only]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "campaign/pages/html_report.h"
#include "driver/result_format.h"

namespace {

using namespace jbmcheck;
using namespace jbmcheck::campaign;

// A small generator of its own, so that every standard library makes the
// same conditions.
struct Sequence {
  // The whole state is this one number, so equal seeds and equal order of draws give equal values.
  // Unsigned arithmetic wraps at 64 bits, which the step below relies on.
  unsigned long long state;
  double next() {  // in [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Dropping the low 11 bits leaves 53, which a double holds exactly. The divisor is 2^53, so
    // the largest result is 1 - 2^-53 and 1.0 never comes out.
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// Both curves rise with the square root of q, the second at 0.8 of the first's rate, so the gap
// between them narrows. With cut 20, ref 80 and spread 60, row 250 has q = 0.25 and a rise of 30,
// giving 25 %, 50 and 104.
std::vector<PlotRow> plotOf(double cut, double ref, double spread) {
  std::vector<PlotRow> rows;
  rows.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    const double q = i / 1000.0;
    const double rise = spread * std::sqrt(q);
    rows.push_back({q * 100.0, cut + rise, ref + 0.8 * rise});
  }
  return rows;
}

// Takes three draws per bucket, 600 in all, from the caller's sequence. Adding or removing a draw
// changes each condition that follows.
Diagnostics diagnosticsOf(Sequence& random, const CheckerNumbers& numbers) {
  Diagnostics diagnostics;
  diagnostics.reserveText = reserveText(numbers.reserve);
  diagnostics.jicoRateText = jicoRateText(numbers.jicoRate);
  // The third value less the second is the fourth: a reserve of -45 gives 80, 35 and -45.
  diagnostics.reserveAt = {89.9, 80.0, 80.0 + numbers.reserve, numbers.reserve};
  diagnostics.jico = {numbers.inserted, numbers.removed, numbers.late, 2000.0, {}, {}, {}};
  diagnostics.jico.insertedBurst = {numbers.inserted, 1.0, 12.5};
  Timeline& timeline = diagnostics.timeline;
  timeline.start = 0.0;
  timeline.end = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double cut = 60.0 + 20.0 * std::sin(i * 0.11) + 10.0 * random.next();
    // Adding a draw that is at least 0 keeps the bucket's maximum from falling below its cut
    // value.
    const double cutMax = cut + 8.0 * random.next();
    const double ref = 90.0 + 10.0 * std::cos(i * 0.07);
    timeline.buckets.push_back(
        {true, cut, cutMax, true, ref, ref + 4.0, random.next() < 0.05 ? 1.0 : 0.0, 0.0, 0.0});
    if (cutMax > timeline.largestCut) {
      timeline.largestCut = cutMax;
      // The 40 s are split into 200 buckets of 0.2 s, and the time recorded is the middle of the
      // bucket: bucket 3 spans 0.6 to 0.8 and gives 0.7. On a tie the earlier bucket stays.
      timeline.largestCutTime = i * 0.2 + 0.1;
    }
  }
  return diagnostics;
}

CampaignResults campaignOf(std::size_t count) {
  static const char* const kBitRates[] = {"9.6", "13.2", "16.4", "24.4", "32", "48", "64"};
  static const char* const kNetworks[] = {"wifi", "lte", "5g", "satellite"};
  static const char* const kHostile[] = {"<b>bold</b> & \"quoted\"", "tab\there\nnewline",
                                         "right\xE2\x80\xAEto-left", "\xFF not UTF-8"};
  CampaignResults results;
  results.labelNames = {"bit rate", "network"};
  results.startTime = "2026-12-22T08:02:24Z";
  results.commandLine = "jbmcheck-campaign -o report conditions.csv";
  results.campaignVersion = "1.0.0";
  results.checkerVersion = "1.0.0";
  results.checkerPath = "/usr/bin/jbmcheck";
  results.checkerSha256 = std::string(64, 'a');
  results.conditionsInFile = count;
  results.conditionsSha256 = std::string(64, 'c');
  // Seeding with the count alone, with no clock or random device, is what makes the output
  // repeatable.
  Sequence random{count};
  for (std::size_t position = 0; position < count; ++position) {
    ConditionResult condition;
    condition.position = position;
    char name[32];
    std::snprintf(name, sizeof name, "c%05zu", position + 1);
    // Positions 7, 1004, 2001 and 2998 take the four hostile names in turn, and 3995 starts again
    // with the first. A count below 8 has none.
    condition.name = position % 997 == 7 ? kHostile[position / 997 % 4] : name;
    // The bit rate changes with each condition and the network after every seven, so the pairs
    // repeat after 28. Position 9 gets "16.4" and "lte".
    condition.labels = {kBitRates[position % 7], kNetworks[position / 7 % 4]};
    condition.arguments = {condition.name + "/profile.txt", "1", condition.name + "/netsim.txt",
                           "48", condition.name + "/jbm.txt"};
    // One draw settles the outcome: below 0.02 an error, from there to below 0.12 a failure,
    // otherwise a pass.
    const double roll = random.next();
    condition.seconds = 0.004 + 0.002 * random.next();
    if (roll < 0.02) {
      condition.outcome = Outcome::error;
      condition.status = "255";
      condition.message = "Error: cannot read the JBM trace " + condition.name + "/jbm.txt";
      results.conditions.push_back(condition);
      // An error gets no inputs, numbers, plot or diagnostics, so code that walks the results has
      // to check for them.
      continue;
    }
    for (const char* argument : {"profile", "netsim", "jbm"}) {
      condition.inputs.push_back({argument, "ex/" + condition.name + "/" + argument + ".txt", 60000,
                                  std::string(64, '1')});
    }
    CheckerNumbers numbers;
    const bool fails = roll < 0.12;
    // Rounded to one decimal. A failure is shifted by -0.1 after rounding, so a draw near 0 still
    // ends below zero, and the verdict taken from the sign below agrees with the outcome taken
    // from the roll.
    numbers.reserve =
        std::round((fails ? -40.0 : 60.0) * random.next() * 10.0) / 10.0 + (fails ? -0.1 : 0.0);
    // The worst reserve, shared by more conditions than the summary names.
    if (fails && position % 40 == 1) numbers.reserve = -45.0;
    numbers.jicoRate = std::round(random.next() * 0.9 * 1e6) / 1e6;
    numbers.inserted = std::floor(random.next() * 4.0);
    numbers.removed = std::floor(random.next() * 4.0);
    numbers.late = std::floor(random.next() * 2.0);
    numbers.cutValues = 1998;
    numbers.refValues = 2000;
    numbers.minDelay = 20.0;
    numbers.maxDelay = 140.0;
    numbers.delayVerdict = numbers.reserve < 0.0 ? "FAILED" : "passed";
    numbers.jicoVerdict = "passed";
    condition.outcome = fails ? Outcome::failed : Outcome::passed;
    condition.status = fails ? "1" : "0";
    condition.numbers = numbers;
    // Uses the same text functions as the diagnostics, so both show the reserve and the rate
    // alike.
    condition.resultLine = condition.name + "/profile.txt;1;" + condition.name + "/jbm.txt;" +
                           reserveText(numbers.reserve) + ";" + jicoRateText(numbers.jicoRate) +
                           ";" + (fails ? "1" : "0");
    condition.plot = plotOf(20.0, 80.0 + numbers.reserve, 60.0);
    condition.hasPlot = true;
    if (position % 50 == 3) {
      condition.notes.push_back(
          {NoteKind::jbmCoverage, "jbmTraceFile ends 2.0 s before the netSim trace"});
    }
    condition.diagnostics = diagnosticsOf(random, numbers);
    results.conditions.push_back(std::move(condition));
  }
  return results;
}

// Binary mode keeps the bytes as given on every platform. The file is closed even after a short
// write, and a failed close counts as a failure because buffered data may only be written then.
bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--index-only") != 0)) {
    std::fputs("usage: jbmcheck-write-pages OUT COUNT [--index-only]\n", stderr);
    return 2;
  }
  const std::string out = argv[1];
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  // The check above lets a fourth argument through only if it is --index-only, so the argument
  // count decides.
  const bool pages = argc == 3;
  std::error_code made;
  // A folder that already exists is no error, so a second run into the same OUT works.
  std::filesystem::create_directories(out + "/conditions", made);
  if (made) {
    std::fprintf(stderr, "jbmcheck-write-pages: %s: %s\n", out.c_str(), made.message().c_str());
    return 1;
  }
  CampaignResults results = campaignOf(count);
  // The style and script the condition pages share, as a report writes them.
  const std::string folder = out + "/" + std::string(kConditionsFolder);
  if (pages &&
      (!writeFile(folder + std::string(kConditionStyleName), conditionStyleSheet()) ||
       !writeFile(folder + std::string(kConditionScriptName), std::string(conditionScript())))) {
    std::fprintf(stderr, "jbmcheck-write-pages: cannot write %s's shared files\n", folder.c_str());
    return 1;
  }
  for (std::size_t k = 0; pages && k < results.conditions.size(); ++k) {
    // The first page keeps no previous and the last no next neighbour.
    PageNeighbours neighbours;
    if (k > 0) neighbours.previous = results.conditions[k - 1].position;
    if (k + 1 < results.conditions.size()) neighbours.next = results.conditions[k + 1].position;
    ConditionResult& condition = results.conditions[k];
    // The file name comes from the position, so hostile condition names never reach a path.
    const std::string path = out + "/" + conditionPageName(condition.position);
    if (!writeFile(path, renderConditionPage(results, condition, neighbours))) {
      std::fprintf(stderr, "jbmcheck-write-pages: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // As a campaign does before it writes the index: what the index must not
  // read is gone.
  for (ConditionResult& condition : results.conditions) {
    // Must come after the page loop, which renders from these rows. hasPlot stays set although the
    // rows are gone.
    condition.plot = {};
    if (condition.diagnostics) condition.diagnostics->timeline.buckets = {};
  }
  if (!writeFile(out + "/index.html", renderIndexPage(results))) {
    std::fprintf(stderr, "jbmcheck-write-pages: cannot write %s/index.html\n", out.c_str());
    return 1;
  }
  return 0;
}
