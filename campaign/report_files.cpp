/*
 * Writes a campaign's report directory so that no final name changes before all the texts are on
 * disk. The folders come first, then each text goes to a temporary file beside its destination and
 * is queued, and a last pass renames the queue. The first failure stops further writing and makes
 * that pass delete what has not been renamed; files renamed before a failing rename stay in place.
 */
#include "campaign/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "campaign/html_report.h"
#include "campaign/results_csv.h"
#include "campaign/results_json.h"

namespace jbmcheck::campaign {

namespace {

// A file written and closed under its temporary name, waiting to be renamed to `name`; whoever
// holds it must rename or unlink the temporary.
struct Pending {
  std::string name;  // the file's path
  std::string temporary;
};

bool writeTemporary(const std::string& name, std::string_view content, Pending& pending,
                    std::string& error) {
  // The temporary goes into the destination's own directory, so that the rename stays within one
  // file system: for out/plots/000007.csv it is made in out/plots/. Without a slash, npos + 1
  // wraps to 0 and the current directory is used.
  const std::size_t slash = name.rfind('/');
  std::string temporary = name.substr(0, slash + 1) + ".jbmcheck-campaign.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp creates the file with mode 0600, so the usual mode is set by hand. The mask can be
  // read only by setting it, hence the second call that puts it back. With mask 022 the file gets
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  // write may take just part of the content, so each turn continues from `written`, and an
  // interrupted call is repeated.
  for (std::size_t written = 0; ok && written < content.size();) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  const int savedErrno = errno;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    error = name + ": " + std::strerror(savedErrno != 0 ? savedErrno : errno);
    unlink(temporary.c_str());
    return false;
  }
  pending.name = name;
  pending.temporary = temporary;
  return true;
}

}  // namespace

std::string plotCopyName(std::size_t position) {
  char name[64];
  std::snprintf(name, sizeof name, "plots/%06zu.csv", position);
  return name;
}

std::string diagnosticsCopyName(std::size_t position) {
  char name[64];
  std::snprintf(name, sizeof name, "diagnostics/%06zu.json", position);
  return name;
}

bool writeReportFiles(const std::string& dir, const CampaignResults& results,
                      const std::vector<std::string>& plotTexts,
                      const std::vector<std::string>& diagnosticsTexts, std::string& error) {
  std::error_code made;
  for (const char* folder : {"/plots", "/diagnostics"}) {
    std::filesystem::create_directories(dir + folder, made);
    if (made) {
      error = dir + folder + ": " + made.message();
      return false;
    }
  }
  std::vector<Pending> pending;
  const auto add = [&](const std::string& name, std::string_view content) {
    Pending file;
    if (!writeTemporary(dir + "/" + name, content, file, error)) return false;
    pending.push_back(file);
    return true;
  };
  bool ok = add("results.csv", renderResultsCsv(results)) &&
            add("results.json", renderResultsJson(results)) &&
            add("index.html", renderHtmlReport(results));
  for (std::size_t k = 0; ok && k < results.conditions.size() && k < plotTexts.size(); ++k) {
    if (!plotTexts[k].empty()) ok = add(plotCopyName(results.conditions[k].position), plotTexts[k]);
  }
  for (std::size_t k = 0; ok && k < results.conditions.size(); ++k) {
    const ConditionResult& condition = results.conditions[k];
    if (!condition.diagnostics) continue;
    // The text the diagnostics were read from: writing them anew would cost
    // a campaign of thousands of conditions as much as reading them did.
    const bool kept = k < diagnosticsTexts.size() && !diagnosticsTexts[k].empty();
    ok = add(diagnosticsCopyName(condition.position),
             kept ? diagnosticsTexts[k] : renderDiagnosticsJson(*condition.diagnostics, {}));
  }
  for (const Pending& file : pending) {
    if (ok && std::rename(file.temporary.c_str(), file.name.c_str()) != 0) {
      error = file.name + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) unlink(file.temporary.c_str());
  }
  return ok;
}

}  // namespace jbmcheck::campaign
