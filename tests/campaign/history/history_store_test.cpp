// The SQLite store on a real file: campaigns recorded and read back field
// for field, a report recorded once, a store of another schema version or of
// other tables refused, and no store made where none may be.
#include "campaign/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

// Builds one campaign that depends on nothing but its arguments, so a test can make the same value
// twice and compare whole structs after a round trip.
HistoryCampaign sample(const std::string& reportId, std::size_t conditions) {
  HistoryCampaign c;
  c.reportId = reportId;
  c.recordedAt = "2027-01-04T10:00:00Z";
  c.startTime = "2027-01-04T09:59:00Z";
  c.build = "abc123";
  c.checkerPath = "/usr/bin/jbmcheck";
  c.checkerVersion = "unknown";
  c.checkerSha256 = std::string(64, 'a');
  c.conditionsSha256 = std::string(64, 'b');
  c.commandLine = "jbmcheck-campaign --history h.db c.csv";
  c.shardIndex = 1;
  c.shardCount = 4;
  c.conditionsInFile = 9;
  c.partial = true;
  for (std::size_t k = 0; k < conditions; ++k) {
    HistoryCondition row;
    // Positions step by shardCount, as one shard of four would pick its rows: 1, 5 and 9 for three
    // conditions.
    row.position = 4 * k + 1;
    // A two-byte UTF-8 character, a quote and a whole SQL statement: the name reads back equal
    // only if the store keeps it as data and not as part of its SQL.
    row.name = std::string("c\xC3\xA9").append(std::to_string(k)) + "'; DROP TABLE campaigns; --";
    // The equals sign, comma, quotes and newline would break a stored form that merely joined
    // names and values with separators.
    row.labels = {{"fpp", "2"}, {"net=work", "a,\"b\"\n"}};
    row.arguments = {"p.txt", "2", "n.txt", "48",
                     std::string("j").append(std::to_string(k)).append(".txt")};
    row.profileSha256 = std::string(64, '1');
    row.netsimSha256 = std::string(64, '2');
    row.jbmSha256 = std::string(64, '3');
    row.outcome = k % 2 ? "error" : "passed";
    row.status = k % 2 ? "timeout" : "0";
    // Odd rows are errors and keep their numbers unset, while even rows set removed to 0, so a
    // store that mixed up zero and absent would fail the comparison.
    if (k % 2 == 0) {
      // For k = 0 the sum is 0.30000000000000004, which the exact comparison finds changed if the
      // store rounds it to 15 digits.
      row.reserve = 0.1 + 0.2 + k;  // not a short decimal
      row.jicoRate = 1.0 / 3.0;
      row.inserted = 2;
      row.removed = 0;
      row.late = 12;
    }
    row.noteKinds = k ? "" : "profile-fit late-loss";
    c.conditions.push_back(row);
  }
  return c;
}

// Works through a connection of its own, and sqlite3_open makes the file when it is missing. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteHistoryStore, ReadsBackWhatItRecordedFieldForField) {
  ScratchDir dir;
  const std::string path = dir.path("h.db");
  std::string error;
  const std::vector<HistoryCampaign> recorded = {sample("id1", 3), sample("id2", 0),
                                                 sample("id3", 2)};
  {
    // The inner scope ends this store before the file is opened again, so the load below has to
    // read what reached the file.
    auto store = openHistoryStore(path, true, error);
    ASSERT_NE(store, nullptr) << error;
    for (const HistoryCampaign& c : recorded) {
      EXPECT_EQ(store->record(c, error), RecordEnd::recorded) << error;
    }
    // Same report id but 5 conditions instead of 0: the id alone decides, and the final comparison
    // shows that the first record was kept.
    EXPECT_EQ(store->record(sample("id2", 5), error), RecordEnd::alreadyRecorded);
  }
  auto store = openHistoryStore(path, false, error);
  ASSERT_NE(store, nullptr) << error;
  std::vector<HistoryCampaign> loaded;
  ASSERT_TRUE(store->load(loaded, error)) << error;
  EXPECT_EQ(loaded, recorded);
}

TEST(SqliteHistoryStore, RefusesWhatItDoesNotRead) {
  ScratchDir dir;
  std::string error;
  ASSERT_NE(openHistoryStore(dir.path("v.db"), true, error), nullptr) << error;
  exec(dir.path("v.db"), "UPDATE jbmcheck_history SET schema_version = 2");
  // Both rows hold the version that is read, 1, yet the table is refused because it must have
  // exactly one row.
  exec(dir.path("two.db"),
       "CREATE TABLE jbmcheck_history (schema_version INTEGER); INSERT INTO jbmcheck_history "
       "VALUES (1), (1)");
  exec(dir.path("other.db"), "CREATE TABLE t (x)");
  dir.write("text.db", "not a database at all, but long enough to have a header page\n");
  const struct {
    const char* file;
    // True in every case but the last: leave to create a store is no leave to take over a file
    // that holds something else.
    bool create;
    const char* error;
  } cases[] = {
      {"v.db", true, "schema version 2, not 1 (written by a newer jbmcheck-campaign)"},
      {"two.db", true, "its table jbmcheck_history holds no one schema version"},
      {"other.db", true, "the database holds tables but no jbmcheck history"},
      {"text.db", true, "file is not a database"},
      {"missing.db", false, "unable to open database file"},
  };
  for (const auto& c : cases) {
    // Emptied so that a message left by the case before cannot pass for this one.
    error.clear();
    EXPECT_EQ(openHistoryStore(dir.path(c.file), c.create, error), nullptr) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("missing.db")));
}

// A new file that another connection holds a lock on, as a campaign that
// opened it a moment before does: the switch to WAL mode waits for it.
TEST(SqliteHistoryStore, WaitsForTheLockOfAnotherOpeningTheNewFile) {
  ScratchDir dir;
  const std::string path = dir.path("new.db");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Inside BEGIN the finished SELECT keeps its shared lock until COMMIT. The table already holds
  // version 1, so the store can open once the lock is gone.
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TABLE jbmcheck_history (schema_version INTEGER); "
                         "INSERT INTO jbmcheck_history VALUES (1); BEGIN; "
                         "SELECT * FROM jbmcheck_history",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  auto store = openHistoryStore(path, true, error);
  // Taken before the join, so that only the time spent in opening counts.
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  sqlite3_close(other);
  EXPECT_NE(store, nullptr) << error;
  // The clock starts after the thread does, so part of its 300 ms sleep may be over by then; 50 ms
  // are allowed for that.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
}

TEST(HistoryLabels, TextGivesBackTheLabelsAndRefusesOthers) {
  const std::vector<std::pair<std::string, std::string>> labels = {{"a", ""}, {"b\"", "\n,"}};
  std::vector<std::pair<std::string, std::string>> read;
  ASSERT_TRUE(parseLabelsText(labelsText(labels), read));
  EXPECT_EQ(read, labels);
  EXPECT_EQ(labelsText({}), "[]");
  // In turn: no text, an object, a pair of numbers, a pair cut to one string, and a string where a
  // pair belongs.
  for (const char* text : {"", "{}", "[[1,2]]", "[[\"a\"]]", "[\"a\"]"}) {
    EXPECT_FALSE(parseLabelsText(text, read)) << text;
  }
}

TEST(HistoryStoreKind, IsPostgresForItsUrisOnly) {
  EXPECT_TRUE(isPostgresStore("postgresql://u@h/db"));
  EXPECT_TRUE(isPostgresStore("postgres:///db?host=/tmp"));
  EXPECT_FALSE(isPostgresStore("history.db"));
  // The scheme counts only at the start, so a file path that contains it stays a file.
  EXPECT_FALSE(isPostgresStore("./postgresql://x"));
}

}  // namespace
}  // namespace jbmcheck::campaign
