// The history in an SQLite database file: in WAL mode, so that readers never
// wait for a writer, with a busy timeout, so that campaigns recording into
// one file at once wait for each other's transaction instead of failing.
#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "campaign/history/history_store.h"

namespace jbmcheck::campaign {

namespace {

// One prepared statement, finalized by the destructor.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(statement_); }
  // The handle has one owner: a copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Compiles `sql` in place of any statement held before. The length passed counts the terminating
  // zero, which spares SQLite a copy of the text. With no tail pointer given, whatever follows the
  // first statement in `sql` is dropped, so pass one statement at a time. After a failure
  // statement_ is null, which sqlite3_finalize accepts.
  bool prepare(sqlite3* db, const std::string& sql, std::string& error) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    db_ = db;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement_,
                           nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    return true;
  }

  // Makes the statement ready for another run, so that one prepared INSERT serves many rows. A
  // reset alone keeps the old bindings, hence the clearing. SQLite numbers parameters from 1:
  // values[0] goes to ?1, values[1] to ?2.
  bool bind(const std::vector<SqlValue>& values, std::string& error) {
    if (sqlite3_reset(statement_) != SQLITE_OK || sqlite3_clear_bindings(statement_) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int index = static_cast<int>(k + 1);
      const SqlValue& v = values[k];
      int rc = SQLITE_OK;
      switch (v.kind) {
        case SqlValue::Kind::null:
          rc = sqlite3_bind_null(statement_, index);
          break;
        case SqlValue::Kind::text:
          // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound values need not outlive
          // this call. An empty string is bound as empty text, not as NULL, because data() is not
          // null for it.
          rc = sqlite3_bind_text64(statement_, index, v.text.data(), v.text.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        case SqlValue::Kind::integer:
          rc = sqlite3_bind_int64(statement_, index, v.integer);
          break;
        case SqlValue::Kind::real:
          rc = sqlite3_bind_double(statement_, index, v.real);
          break;
      }
      if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
      }
    }
    return true;
  }

  // SQLITE_ROW, SQLITE_DONE, or another code with `error` set.
  int step(std::string& error) {
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    return rc;
  }

  // Runs a statement that returns no row.
  bool run(std::string& error) { return step(error) == SQLITE_DONE; }

  // The values of the current row, each as its column's kind declares
  // (SQLite gives a REAL column's whole numbers back as integers otherwise).
  template <std::size_t N>
  void row(const HistoryColumn (&columns)[N], bool idFirst, std::vector<SqlValue>& values) {
    // The SELECT must list its columns in the order of `columns`. With `idFirst` an integer id
    // comes before them, so values[0] is the id and columns[0] is found in values[1].
    values.clear();
    int column = 0;
    if (idFirst) values.push_back(value(column++, SqlValue::Kind::integer));
    for (const HistoryColumn& c : columns) values.push_back(value(column++, c.kind));
  }

  sqlite3_stmt* get() const { return statement_; }

 private:
  SqlValue value(int column, SqlValue::Kind kind) {
    SqlValue v;
    // The type is read before any value: a conversion by one of the sqlite3_column calls would
    // leave it undefined.
    const int type = sqlite3_column_type(statement_, column);
    if (type == SQLITE_NULL) return v;
    switch (kind) {
      case SqlValue::Kind::null:
        break;
      case SqlValue::Kind::text: {
        if (type != SQLITE_TEXT) break;
        // The text is fetched before its size, so that the size is that of the UTF-8 form.
        // Assigning by size also keeps a zero byte inside the text.
        const unsigned char* text = sqlite3_column_text(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        v.kind = kind;
        if (text != nullptr) v.text.assign(reinterpret_cast<const char*>(text), size);
        break;
      }
      case SqlValue::Kind::integer:
        if (type != SQLITE_INTEGER) break;
        v.kind = kind;
        v.integer = sqlite3_column_int64(statement_, column);
        break;
      case SqlValue::Kind::real:
        // An integer is accepted here too, so a stored 12 comes back as the real 12.0.
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) break;
        v.kind = kind;
        v.real = sqlite3_column_double(statement_, column);
        break;
    }
    // A value of another kind stays null, and the reading of the row names
    // its column.
    return v;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore : public HistoryStore {
 public:
  explicit SqliteStore(std::string path) : path_(std::move(path)) {}
  ~SqliteStore() override {
    // sqlite3_close refuses a connection that still has statements. Each Statement in this class
    // is a local of one method, so none is left by now.
    if (db_ != nullptr) sqlite3_close(db_);
  }

  bool open(bool create, std::string& error) {
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one store at
    // the same time. EXRESCODE makes the result codes extended ones, which useWriteAheadLog masks
    // down again.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      return false;
    }
    if (sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs) != SQLITE_OK) return fail(error);
    if (!useWriteAheadLog(error)) return false;
    // A committed campaign survives a power loss, not only a crash.
    return exec("PRAGMA synchronous=FULL", error) && exec("PRAGMA foreign_keys=ON", error) &&
           checkSchema(create, error);
  }

  RecordEnd record(const HistoryCampaign& campaign, std::string& error) override {
    // IMMEDIATE takes the write lock before the duplicate check in insert. Of two processes
    // recording the same report, the second waits here and then finds the first one's row, instead
    // of both counting 0.
    if (!exec("BEGIN IMMEDIATE", error)) return RecordEnd::failed;
    const RecordEnd end = insert(campaign, error);
    if (end == RecordEnd::recorded && exec("COMMIT", error)) return end;
    // The rollback's own error is dropped, so that `error` keeps the reason for the failure. This
    // path also ends the transaction of a report that was already recorded, where nothing was
    // written, and of a COMMIT that failed.
    std::string ignored;
    exec("ROLLBACK", ignored);
    return end == RecordEnd::recorded ? RecordEnd::failed : end;
  }

  bool load(std::vector<HistoryCampaign>& campaigns, std::string& error) override {
    campaigns.clear();
    // One read transaction: a campaign committed meanwhile is seen whole or
    // not at all.
    if (!exec("BEGIN", error)) return false;
    // The statements of loadRows are finalized when it returns, before the transaction ends. If it
    // fails, `campaigns` may hold the part read so far, so a caller must look at the result first.
    const bool loaded = loadRows(campaigns, error);
    std::string ignored;
    exec(loaded ? "COMMIT" : "ROLLBACK", ignored);
    return loaded;
  }

 private:
  bool fail(std::string& error) {
    error = sqlite3_errmsg(db_);
    return false;
  }

  // For statements that give no row: run wants SQLITE_DONE at the first step, so a returned row
  // counts as a failure and leaves `error` unset. The switch of the journal mode gives a row and
  // therefore goes through single.
  bool exec(const char* sql, std::string& error) {
    Statement statement;
    return statement.prepare(db_, sql, error) && statement.run(error);
  }

  // The text of the one value of a statement that returns one row.
  bool single(const std::string& sql, std::string& value, std::string& error,
              const std::vector<SqlValue>& bound = {}) {
    Statement statement;
    if (!statement.prepare(db_, sql, error) || !statement.bind(bound, error)) return false;
    if (statement.step(error) != SQLITE_ROW) {
      if (error.empty()) error = "no row from: " + sql;
      return false;
    }
    // The text belongs to the statement and is gone once that is finalized, so it is copied here.
    // A NULL becomes an empty string; a count arrives as text, such as "0".
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    return true;
  }

  // A new file is switched to WAL mode by the first campaign that opens it;
  // one opened at the same moment may find the switch refused (the old mode
  // given back, or busy) while another holds a lock on the file, and tries
  // again until the busy timeout. A file in WAL mode stays so.
  bool useWriteAheadLog(std::string& error) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSqliteBusyTimeoutMs);
    for (;;) {
      std::string mode;
      error.clear();
      if (single("PRAGMA journal_mode=WAL", mode, error) && mode == "wal") return true;
      // The low byte of an extended code is its primary code, so each variant of busy or locked
      // compares equal. Other errors end the loop at once; an old mode given back without an error
      // leads to another try.
      const int code = sqlite3_errcode(db_) & 0xff;
      if (!error.empty() && code != SQLITE_BUSY && code != SQLITE_LOCKED) return false;
      if (std::chrono::steady_clock::now() >= deadline) {
        if (error.empty()) error = "cannot use the write-ahead log (journal mode " + mode + ")";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // In a transaction of its own, so that campaigns opening a new file at
  // once make its tables once.
  bool checkSchema(bool create, std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    // The new tables or the migrations and the version row are committed together. After a failure
    // halfway the rollback leaves the file at its former version.
    const bool checked = checkSchemaInTransaction(create, error);
    if (checked && exec("COMMIT", error)) return true;
    std::string ignored;
    exec("ROLLBACK", ignored);
    return false;
  }

  bool checkSchemaInTransaction(bool create, std::string& error) {
    SqlValue name;
    name.kind = SqlValue::Kind::text;
    name.text = "jbmcheck_history";
    std::string ours;
    std::string tables;
    if (!single("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", ours,
                error, {name}) ||
        !single("SELECT count(*) FROM sqlite_master", tables, error)) {
      return false;
    }
    // A file without our table is filled only if sqlite_master is empty, so the database of
    // another program is refused rather than added to. That second count has no type filter: an
    // index or a view is enough for a refusal.
    if (ours == "0") {
      if (tables != "0") {
        error = "the database holds tables but no jbmcheck history";
        return false;
      }
      if (!create) {
        error = "holds no history yet";
        return false;
      }
      for (const std::string& statement : historySchemaStatements(SqlDialect::sqlite)) {
        if (!exec(statement.c_str(), error)) return false;
      }
      SqlValue version;
      version.kind = SqlValue::Kind::integer;
      version.integer = kHistorySchemaVersion;
      Statement insert;
      return insert.prepare(db_, "INSERT INTO jbmcheck_history (schema_version) VALUES (?1)",
                            error) &&
             insert.bind({version}, error) && insert.run(error);
    }
    std::string count;
    std::string version;
    if (!single("SELECT count(*) FROM jbmcheck_history", count, error)) return false;
    if (count != "1" ||
        !single("SELECT CAST(schema_version AS TEXT) FROM jbmcheck_history", version, error)) {
      error = "its table jbmcheck_history holds no one schema version";
      return false;
    }
    const int found = std::atoi(version.c_str());
    // Converting the number back catches text that atoi reads in part: "1x" gives 1, and "1"
    // differs from "1x". Text without a number gives 0 and fails the lower bound.
    if (std::to_string(found) != version || found < 1 || found > kHistorySchemaVersion) {
      error = "schema version " + version + ", not " + std::to_string(kHistorySchemaVersion) +
              (found > kHistorySchemaVersion ? " (written by a newer jbmcheck-campaign)" : "");
      return false;
    }
    for (const HistoryMigration& migration : historyMigrations(SqlDialect::sqlite)) {
      // Skips the steps the file already has. With a file at version 2 and a current version of 4,
      // the step from 1 is passed over and those from 2 and 3 run, in the order of the list.
      if (migration.from < found) continue;
      for (const std::string& statement : migration.statements) {
        if (!exec(statement.c_str(), error)) return false;
      }
    }
    if (found == kHistorySchemaVersion) return true;
    SqlValue now;
    now.kind = SqlValue::Kind::integer;
    now.integer = kHistorySchemaVersion;
    Statement update;
    return update.prepare(db_, "UPDATE jbmcheck_history SET schema_version = ?1", error) &&
           update.bind({now}, error) && update.run(error);
  }

  // Expects the caller's open transaction and leaves it open: record commits or rolls back by the
  // result. Conditions written before a failure are undone there.
  RecordEnd insert(const HistoryCampaign& campaign, std::string& error) {
    SqlValue reportId;
    reportId.kind = SqlValue::Kind::text;
    reportId.text = campaign.reportId;
    std::string count;
    if (!single("SELECT count(*) FROM campaigns WHERE report_id = ?1", count, error, {reportId})) {
      return RecordEnd::failed;
    }
    if (count != "0") return RecordEnd::alreadyRecorded;
    Statement insertCampaign;
    if (!insertCampaign.prepare(db_, campaignInsertSql(SqlDialect::sqlite), error) ||
        !insertCampaign.bind(campaignValues(campaign), error) || !insertCampaign.run(error)) {
      return RecordEnd::failed;
    }
    // Read before any condition is inserted, since those inserts can move the connection's last
    // rowid. The id ties the conditions to their campaign.
    const long long id = sqlite3_last_insert_rowid(db_);
    Statement insertCondition;
    if (!insertCondition.prepare(db_, conditionInsertSql(SqlDialect::sqlite), error)) {
      return RecordEnd::failed;
    }
    for (const HistoryCondition& condition : campaign.conditions) {
      if (!insertCondition.bind(conditionValues(condition, id), error) ||
          !insertCondition.run(error)) {
        return RecordEnd::failed;
      }
    }
    return RecordEnd::recorded;
  }

  // Reads the campaigns first and then all the conditions in one pass, joining the two by campaign
  // id, which saves a query per campaign. ids[k] is the id of campaigns[k].
  bool loadRows(std::vector<HistoryCampaign>& campaigns, std::string& error) {
    Statement select;
    if (!select.prepare(db_, campaignSelectSql(), error)) return false;
    std::vector<long long> ids;
    std::vector<SqlValue> values;
    int rc;
    while ((rc = select.step(error)) == SQLITE_ROW) {
      select.row(kCampaignColumns, true, values);
      HistoryCampaign campaign;
      long long id = 0;
      if (!campaignOfValues(values, id, campaign, error)) return false;
      ids.push_back(id);
      campaigns.push_back(std::move(campaign));
    }
    if (rc != SQLITE_DONE) return false;
    Statement conditions;
    if (!conditions.prepare(db_, conditionSelectSql(), error)) return false;
    // `at` moves only forward, so the conditions must come in ascending campaign id, as must the
    // campaigns. With ids 3 and 7, a condition of campaign 7 moves `at` from 0 to 1; a later one
    // of campaign 3 would find no match and fail the load.
    std::size_t at = 0;
    while ((rc = conditions.step(error)) == SQLITE_ROW) {
      conditions.row(kConditionColumns, false, values);
      HistoryCondition condition;
      long long campaignId = 0;
      if (!conditionOfValues(values, campaignId, condition, error)) return false;
      while (at < ids.size() && ids[at] < campaignId) ++at;
      if (at == ids.size() || ids[at] != campaignId) {
        error = "a condition of no campaign (" + std::to_string(campaignId) + ")";
        return false;
      }
      campaigns[at].conditions.push_back(std::move(condition));
    }
    // The loop also ends on a failed step, and then `error` is set and the rows are incomplete.
    return rc == SQLITE_DONE;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<HistoryStore> openSqliteStore(const std::string& path, bool create,
                                              std::string& error) {
  auto store = std::make_unique<SqliteStore>(path);
  // On failure the store is destroyed here, and its destructor closes the handle, which SQLite
  // usually supplies even when opening fails.
  if (!store->open(create, error)) return nullptr;
  return store;
}

}  // namespace jbmcheck::campaign
