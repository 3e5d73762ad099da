// The history of campaigns across builds: a store of HistoryCampaign records
// (history_records.h), an SQLite database file by default or a PostgreSQL
// database named by a postgresql:// URI. Both hold the same tables
// (docs/formats.md, "The history store"), made on first use; the schema's
// version is checked on every open and an older one upgraded in place.
// Every statement's values are bound as parameters, and every return code
// of the libraries is checked: a failure is an error message, never an
// abort.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "campaign/history/history_records.h"

namespace jbmcheck::campaign {

// The version of the tables this program reads and writes. A store of an
// older version is upgraded in place when opened (kHistoryMigrations); one
// of a newer version is refused.
inline constexpr int kHistorySchemaVersion = 1;

// How long a writer waits for another's transaction on an SQLite store
// before it gives up: parallel CI jobs record into one file.
inline constexpr int kSqliteBusyTimeoutMs = 60000;

// Whether `store` names a PostgreSQL database (postgresql:// or
// postgres://) rather than an SQLite file.
bool isPostgresStore(const std::string& store);

// How a record ended.
enum class RecordEnd {
  recorded,         // the campaign and all its conditions, in one transaction
  alreadyRecorded,  // a campaign of the same report id is in the store: nothing added
  failed,           // nothing added; the error says why
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // Records `campaign` whole or not at all.
  virtual RecordEnd record(const HistoryCampaign& campaign, std::string& error) = 0;
  // Reads every campaign of the store in the order they were recorded, each
  // with its conditions in the order of their positions.
  virtual bool load(std::vector<HistoryCampaign>& campaigns, std::string& error) = 0;
};

// Opens `store`, making its tables when it has none and `create` is set
// (recording), upgrading an older schema in place. Returns null, with `error`
// saying why, when it cannot be opened, holds tables of something else, or
// has a schema version this program does not read.
std::unique_ptr<HistoryStore> openHistoryStore(const std::string& store, bool create,
                                               std::string& error);

// The schema in the SQL of either database.
enum class SqlDialect { sqlite, postgresql };
std::vector<std::string> historySchemaStatements(SqlDialect dialect);

// The statements that upgrade a store of version `from` to `from + 1`.
struct HistoryMigration {
  int from;
  std::vector<std::string> statements;
};
// Empty while version 1 is the only one; each later version adds its step.
std::vector<HistoryMigration> historyMigrations(SqlDialect dialect);

// The text of a store's labels column: a JSON array of [name, value]
// arrays, and back. False when `text` is not such an array.
std::string labelsText(const std::vector<std::pair<std::string, std::string>>& labels);
bool parseLabelsText(const std::string& text,
                     std::vector<std::pair<std::string, std::string>>& labels);

// The INSERT of a campaign or a condition, with placeholders "?N"
// (SQLite) or "$N" (PostgreSQL).
std::string campaignInsertSql(SqlDialect dialect);
std::string conditionInsertSql(SqlDialect dialect);
// The INSERT of `rows` conditions in one statement, their placeholders
// numbered on from row to row: what PostgreSQL records a campaign with, a
// round trip per batch rather than per row.
std::string conditionsInsertSql(SqlDialect dialect, std::size_t rows);
// The SELECTs that load() runs: every campaign by id, every condition by
// campaign and position, each with its columns in the order above (the
// campaign's id first).
std::string campaignSelectSql();
std::string conditionSelectSql();

// A value bound to a statement's parameter or read from a column.
struct SqlValue {
  enum class Kind { null, text, integer, real };
  Kind kind = Kind::null;
  std::string text;
  long long integer = 0;
  double real = 0.0;
};

// A column of the two tables and the kind of value it holds (null too,
// for the numbers of a condition without a result line).
struct HistoryColumn {
  const char* name;
  SqlValue::Kind kind;
};
inline constexpr HistoryColumn kCampaignColumns[] = {
    {"report_id", SqlValue::Kind::text},      {"recorded_at", SqlValue::Kind::text},
    {"start_time", SqlValue::Kind::text},     {"build", SqlValue::Kind::text},
    {"checker_path", SqlValue::Kind::text},   {"checker_version", SqlValue::Kind::text},
    {"checker_sha256", SqlValue::Kind::text}, {"conditions_sha256", SqlValue::Kind::text},
    {"command_line", SqlValue::Kind::text},   {"shard_index", SqlValue::Kind::integer},
    {"shard_count", SqlValue::Kind::integer}, {"conditions_in_file", SqlValue::Kind::integer},
    {"partial", SqlValue::Kind::integer},     {"condition_count", SqlValue::Kind::integer}};
inline constexpr HistoryColumn kConditionColumns[] = {{"campaign_id", SqlValue::Kind::integer},
                                                      {"position", SqlValue::Kind::integer},
                                                      {"name", SqlValue::Kind::text},
                                                      {"labels", SqlValue::Kind::text},
                                                      {"profile", SqlValue::Kind::text},
                                                      {"frames_per_packet", SqlValue::Kind::text},
                                                      {"netsim", SqlValue::Kind::text},
                                                      {"sid", SqlValue::Kind::text},
                                                      {"jbm", SqlValue::Kind::text},
                                                      {"profile_sha256", SqlValue::Kind::text},
                                                      {"netsim_sha256", SqlValue::Kind::text},
                                                      {"sid_sha256", SqlValue::Kind::text},
                                                      {"jbm_sha256", SqlValue::Kind::text},
                                                      {"outcome", SqlValue::Kind::text},
                                                      {"status", SqlValue::Kind::text},
                                                      {"reserve", SqlValue::Kind::real},
                                                      {"jico_rate", SqlValue::Kind::real},
                                                      {"inserted", SqlValue::Kind::real},
                                                      {"removed", SqlValue::Kind::real},
                                                      {"late", SqlValue::Kind::real},
                                                      {"note_kinds", SqlValue::Kind::text}};

// The values of a campaign's or a condition's columns, in the order of the
// columns (a condition's campaign id first).
std::vector<SqlValue> campaignValues(const HistoryCampaign& campaign);
std::vector<SqlValue> conditionValues(const HistoryCondition& condition, long long campaignId);
// The reverse, from the values of a row of the SELECTs (the ids first):
// false, with `error` naming the column, when a value is not what the
// column holds.
bool campaignOfValues(const std::vector<SqlValue>& values, long long& id, HistoryCampaign& campaign,
                      std::string& error);
bool conditionOfValues(const std::vector<SqlValue>& values, long long& campaignId,
                       HistoryCondition& condition, std::string& error);

// Opened by openHistoryStore; not called directly.
std::unique_ptr<HistoryStore> openSqliteStore(const std::string& path, bool create,
                                              std::string& error);
std::unique_ptr<HistoryStore> openPostgresStore(const std::string& uri, bool create,
                                                std::string& error);

}  // namespace jbmcheck::campaign
