// The history in a PostgreSQL database (a team's shared history), through
// libpq: the same tables as the SQLite file, every value a bound parameter,
// every result checked.
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "campaign/history/history_store.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// The key of the advisory lock under which a store's tables are made or
// upgraded, so that campaigns opening a new database at once make them once.
constexpr const char* kSchemaLockKey = "7375392019";

// The conditions one INSERT records: 21 parameters each, well below the
// 65,535 a statement may bind.
constexpr std::size_t kBatchRows = 500;

// One result, cleared by the destructor.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // A copy would make two destructors clear the same PGresult.
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

// libpq ends its messages with a newline, which is stripped so that the text can stand inside a
// longer message.
std::string messageOf(PGconn* connection) {
  std::string message = PQerrorMessage(connection);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "out of memory" : message;
}

// Holds one connection for its whole life. open() has to succeed before record() or load() is
// called; statements go through run(), and each public operation wraps its own in one transaction.
class PostgresStore : public HistoryStore {
 public:
  ~PostgresStore() override {
    // A connection that failed to open still has to be finished, so this also covers the store
    // that openPostgresStore() drops after a failed open().
    if (connection_ != nullptr) PQfinish(connection_);
  }

  bool open(const std::string& uri, bool create, std::string& error) {
    connection_ = PQconnectdb(uri.c_str());
    // PQconnectdb returns null only when it cannot allocate the object; any other failure gives a
    // connection with a bad status and a message to read.
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
      error = connection_ != nullptr ? messageOf(connection_) : "out of memory";
      return false;
    }
    // Every double read back as the one written; texts as UTF-8.
    return command("SET extra_float_digits = 3", {}, error) &&
           command("SET client_encoding = 'UTF8'", {}, error) && checkSchema(create, error);
  }

  RecordEnd record(const HistoryCampaign& campaign, std::string& error) override {
    if (!command("BEGIN", {}, error)) return RecordEnd::failed;
    const RecordEnd end = insert(campaign, error);
    // Only a new campaign is committed. A failure, a refused COMMIT and a report that was already
    // there all go on to the ROLLBACK, which ends the transaction so that the connection can take
    // the next BEGIN.
    if (end == RecordEnd::recorded && command("COMMIT", {}, error)) return end;
    // The rollback's own message goes here, so that `error` keeps the reason for the failure.
    std::string ignored;
    command("ROLLBACK", {}, ignored);
    return end == RecordEnd::recorded ? RecordEnd::failed : end;
  }

  bool load(std::vector<HistoryCampaign>& campaigns, std::string& error) override {
    campaigns.clear();
    // One snapshot for both SELECTs.
    if (!command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, error)) return false;
    const bool loaded = loadRows(campaigns, error);
    std::string ignored;
    // The transaction only read, so how it ends does not change the outcome, and its message is
    // dropped. After a failure `campaigns` may hold the rows read so far.
    command(loaded ? "COMMIT" : "ROLLBACK", {}, ignored);
    return loaded;
  }

 private:
  // Runs `sql` with `values` bound as text parameters; the result, or null
  // with `error` set when it is not `expected`.
  std::unique_ptr<Result> run(const std::string& sql, const std::vector<SqlValue>& values,
                              ExecStatusType expected, std::string& error) {
    // Sized once and never grown: `pointers` refers into these strings, and a reallocation could
    // move them before the statement runs.
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const SqlValue& v = values[k];
      switch (v.kind) {
        case SqlValue::Kind::null:
          // Skips the assignment below the switch, so the pointer stays null, which libpq sends as
          // SQL NULL rather than as an empty text.
          continue;
        case SqlValue::Kind::text:
          texts[k] = v.text;
          break;
        case SqlValue::Kind::integer:
          texts[k] = std::to_string(v.integer);
          break;
        case SqlValue::Kind::real:
          // 17 significant digits give back the same double.
          texts[k] = printed("%.17g", v.real);
          break;
      }
      pointers[k] = texts[k].c_str();
    }
    // With no types given the server infers each parameter's type from the statement. Lengths are
    // not needed for text parameters, and the final 0 asks for results as text, which rowValues()
    // parses.
    auto result = std::make_unique<Result>(PQexecParams(connection_, sql.c_str(),
                                                        static_cast<int>(values.size()), nullptr,
                                                        pointers.data(), nullptr, nullptr, 0));
    if (result->get() == nullptr || PQresultStatus(result->get()) != expected) {
      error = messageOf(connection_);
      return nullptr;
    }
    return result;
  }

  bool command(const std::string& sql, const std::vector<SqlValue>& values, std::string& error) {
    return run(sql, values, PGRES_COMMAND_OK, error) != nullptr;
  }

  // The value of the first column of the first row of `sql`'s result.
  bool single(const std::string& sql, const std::vector<SqlValue>& values, std::string& value,
              std::string& error) {
    const std::unique_ptr<Result> result = run(sql, values, PGRES_TUPLES_OK, error);
    if (result == nullptr) return false;
    // A query without a row is an error here, so callers can use `value` whenever this returns
    // true.
    if (PQntuples(result->get()) < 1 || PQnfields(result->get()) < 1) {
      error = "no row from: " + sql;
      return false;
    }
    value = PQgetvalue(result->get(), 0, 0);
    return true;
  }

  static SqlValue textValue(const std::string& text) {
    SqlValue v;
    v.kind = SqlValue::Kind::text;
    v.text = text;
    return v;
  }

  // The advisory lock taken inside belongs to this transaction, so COMMIT or ROLLBACK releases it.
  // PostgreSQL also rolls back table creation, so a failure halfway through the statements leaves
  // no partial schema behind.
  bool checkSchema(bool create, std::string& error) {
    if (!command("BEGIN", {}, error)) return false;
    const bool checked = checkSchemaInTransaction(create, error);
    if (checked && command("COMMIT", {}, error)) return true;
    std::string ignored;
    command("ROLLBACK", {}, ignored);
    return false;
  }

  bool checkSchemaInTransaction(bool create, std::string& error) {
    std::string ignored;
    std::string ours;
    std::string tables;
    const char* kTables =
        "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()";
    // The lock comes before the counts: a second program opening the same new database waits here,
    // then counts the tables the first one has committed and does not make them again.
    if (!single("SELECT CAST(pg_advisory_xact_lock(CAST($1 AS BIGINT)) AS TEXT)",
                {textValue(kSchemaLockKey)}, ignored, error) ||
        !single(std::string(kTables) + " AND table_name = $1", {textValue("jbmcheck_history")},
                ours, error) ||
        !single(kTables, {}, tables, error)) {
      return false;
    }
    if (ours == "0") {
      // Tables without jbmcheck_history belong to something else: with `ours` "0" and `tables` "3"
      // the store is refused, even when `create` is set.
      if (tables != "0") {
        error = "the database holds tables but no jbmcheck history";
        return false;
      }
      if (!create) {
        error = "holds no history yet";
        return false;
      }
      for (const std::string& statement : historySchemaStatements(SqlDialect::postgresql)) {
        if (!command(statement, {}, error)) return false;
      }
      SqlValue version;
      version.kind = SqlValue::Kind::integer;
      version.integer = kHistorySchemaVersion;
      return command("INSERT INTO jbmcheck_history (schema_version) VALUES ($1)", {version}, error);
    }
    std::string count;
    std::string version;
    if (!single("SELECT count(*) FROM jbmcheck_history", {}, count, error)) return false;
    if (count != "1" ||
        !single("SELECT CAST(schema_version AS TEXT) FROM jbmcheck_history", {}, version, error)) {
      error = "its table jbmcheck_history holds no one schema version";
      return false;
    }
    const int found = std::atoi(version.c_str());
    // Printing the number back catches text that atoi reads only in part: "1x" gives 1, and "1"
    // differs from "1x". A stored 2 with a supported version of 1 is refused as written by a newer
    // program.
    if (std::to_string(found) != version || found < 1 || found > kHistorySchemaVersion) {
      error = "schema version " + version + ", not " + std::to_string(kHistorySchemaVersion) +
              (found > kHistorySchemaVersion ? " (written by a newer jbmcheck-campaign)" : "");
      return false;
    }
    for (const HistoryMigration& migration : historyMigrations(SqlDialect::postgresql)) {
      // Steps below the found version are already in the tables: a store at version 2 skips the
      // step from 1 to 2. The steps run in list order, so the list has to be ascending.
      if (migration.from < found) continue;
      for (const std::string& statement : migration.statements) {
        if (!command(statement, {}, error)) return false;
      }
    }
    if (found == kHistorySchemaVersion) return true;
    SqlValue now;
    now.kind = SqlValue::Kind::integer;
    now.integer = kHistorySchemaVersion;
    return command("UPDATE jbmcheck_history SET schema_version = $1", {now}, error);
  }

  RecordEnd insert(const HistoryCampaign& campaign, std::string& error) {
    std::string id;
    {
      const std::unique_ptr<Result> result = run(campaignInsertSql(SqlDialect::postgresql),
                                                 campaignValues(campaign), PGRES_TUPLES_OK, error);
      if (result == nullptr) return RecordEnd::failed;
      // The INSERT hands back the new campaign's id as a row; no row means the report id was in
      // the store already, and the conditions are not sent again.
      if (PQntuples(result->get()) == 0) return RecordEnd::alreadyRecorded;
      id = PQgetvalue(result->get(), 0, 0);
    }
    const long long campaignId = std::strtoll(id.c_str(), nullptr, 10);
    // In batches: a statement's parameters are counted in 16 bits.
    const std::vector<HistoryCondition>& rows = campaign.conditions;
    std::string sql;
    std::vector<SqlValue> values;
    // 1,200 conditions go out as batches of 500, 500 and 200. A campaign without conditions skips
    // the loop and is recorded alone.
    for (std::size_t at = 0; at < rows.size(); at += kBatchRows) {
      const std::size_t count = std::min(kBatchRows, rows.size() - at);
      // The statement text depends only on the row count, so full batches share one, and it is
      // built again just for a shorter last batch.
      if (sql.empty() || count != kBatchRows) {
        sql = conditionsInsertSql(SqlDialect::postgresql, count);
      }
      values.clear();
      for (std::size_t k = at; k < at + count; ++k) {
        std::vector<SqlValue> row = conditionValues(rows[k], campaignId);
        values.insert(values.end(), std::make_move_iterator(row.begin()),
                      std::make_move_iterator(row.end()));
      }
      if (!command(sql, values, error)) return RecordEnd::failed;
    }
    return RecordEnd::recorded;
  }

  // The values of row `row` of `result`, each as its column's kind.
  template <std::size_t N>
  static bool rowValues(PGresult* result, int row, const HistoryColumn (&columns)[N], bool idFirst,
                        std::vector<SqlValue>& values, std::string& error) {
    values.clear();
    int column = 0;
    auto take = [&](SqlValue::Kind kind) {
      SqlValue v;
      const int at = column++;
      // PQgetvalue returns an empty string for NULL, so the null test has to come first to tell
      // the two apart.
      if (PQgetisnull(result, row, at)) {
        values.push_back(v);
        return true;
      }
      const char* text = PQgetvalue(result, row, at);
      char* end = nullptr;
      errno = 0;
      v.kind = kind;
      switch (kind) {
        case SqlValue::Kind::null:
          break;
        case SqlValue::Kind::text:
          v.text = text;
          break;
        case SqlValue::Kind::integer:
          v.integer = std::strtoll(text, &end, 10);
          // Rejects an empty text, trailing characters and a number too large for long long, which
          // strtoll reports through errno; hence the reset before the switch.
          if (end == text || *end != '\0' || errno != 0) return false;
          break;
        case SqlValue::Kind::real:
          v.real = std::strtod(text, &end);
          if (end == text || *end != '\0') return false;
          break;
      }
      values.push_back(v);
      return true;
    };
    // kCampaignColumns does not list the id that the SELECT puts first, so it is read separately;
    // kConditionColumns starts with campaign_id itself and needs no such step.
    if (idFirst && !take(SqlValue::Kind::integer)) {
      error = "the column id holds no number";
      return false;
    }
    for (const HistoryColumn& c : columns) {
      if (!take(c.kind)) {
        error = std::string("the column ") + c.name + " holds no number";
        return false;
      }
    }
    return true;
  }

  bool loadRows(std::vector<HistoryCampaign>& campaigns, std::string& error) {
    // Runs parallel to `campaigns`: ids[k] is the database id of campaigns[k], which the record
    // itself does not hold.
    std::vector<long long> ids;
    std::vector<SqlValue> values;
    {
      const std::unique_ptr<Result> result = run(campaignSelectSql(), {}, PGRES_TUPLES_OK, error);
      if (result == nullptr) return false;
      const int rows = PQntuples(result->get());
      for (int row = 0; row < rows; ++row) {
        HistoryCampaign campaign;
        long long id = 0;
        if (!rowValues(result->get(), row, kCampaignColumns, true, values, error) ||
            !campaignOfValues(values, id, campaign, error)) {
          return false;
        }
        ids.push_back(id);
        campaigns.push_back(std::move(campaign));
      }
    }
    const std::unique_ptr<Result> result = run(conditionSelectSql(), {}, PGRES_TUPLES_OK, error);
    if (result == nullptr) return false;
    const int rows = PQntuples(result->get());
    // Moves only forward, since both SELECTs are ordered by campaign id, so one pass matches all
    // conditions. With ids 3 and 7, a condition of 7 moves it from 0 to 1; one of 5 also stops at
    // 7, does not match, and fails the load.
    std::size_t at = 0;
    for (int row = 0; row < rows; ++row) {
      HistoryCondition condition;
      long long campaignId = 0;
      if (!rowValues(result->get(), row, kConditionColumns, false, values, error) ||
          !conditionOfValues(values, campaignId, condition, error)) {
        return false;
      }
      while (at < ids.size() && ids[at] < campaignId) ++at;
      if (at == ids.size() || ids[at] != campaignId) {
        error = "a condition of no campaign (" + std::to_string(campaignId) + ")";
        return false;
      }
      campaigns[at].conditions.push_back(std::move(condition));
    }
    return true;
  }

  PGconn* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<HistoryStore> openPostgresStore(const std::string& uri, bool create,
                                                std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  // On failure the store is destroyed on return, which closes its connection, while `error` keeps
  // the reason.
  if (!store->open(uri, create, error)) return nullptr;
  return store;
}

}  // namespace jbmcheck::campaign
