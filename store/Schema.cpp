#include "store/Schema.h"

namespace store {

namespace {

// Times are milliseconds since the epoch (hours since the epoch in hourly), round trips
// microseconds. pending holds what each commit brought, one row each, so that a commit appends a
// few pages rather than touching a page per host, until the results are packed into blocks of one
// host each; see Blocks.h for the two kinds of data.
const char *const kTables = R"sql(
CREATE TABLE IF NOT EXISTS hosts(
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS pending(
  id INTEGER PRIMARY KEY,
  first_ms INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS blocks(
  id INTEGER PRIMARY KEY,
  host INTEGER NOT NULL REFERENCES hosts(id),
  first_ms INTEGER NOT NULL,
  last_ms INTEGER NOT NULL,
  probes INTEGER NOT NULL,
  lost INTEGER NOT NULL,
  min_us INTEGER,
  median_us INTEGER,
  max_us INTEGER,
  sum_us INTEGER,
  data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS blocks_by_host ON blocks(host, first_ms);
CREATE TABLE IF NOT EXISTS hourly(
  host INTEGER NOT NULL REFERENCES hosts(id),
  hour INTEGER NOT NULL,
  probes INTEGER NOT NULL,
  lost INTEGER NOT NULL,
  min_us INTEGER,
  p10_us INTEGER,
  median_us INTEGER,
  p90_us INTEGER,
  max_us INTEGER,
  sum_us INTEGER,
  PRIMARY KEY(host, hour)) WITHOUT ROWID;
)sql";

} // namespace

void PrepareForWriting(TDatabase &db)
{
    sqlite3_busy_timeout(db.Handle(), 5000);
    // Reading the header finds a file that is no database at all.
    const int64_t appId = db.Int("PRAGMA application_id");
    const int64_t version = db.Int("PRAGMA user_version");
    const int64_t objects = db.Int("SELECT count(*) FROM sqlite_master");
    if (objects > 0 && appId != kApplicationId)
        throw TSqlError(SQLITE_NOTADB, "it is not a probe database");
    if (version > kSchemaVersion)
        throw TSqlError(SQLITE_READONLY, "a newer version of the program wrote it");
    if (objects == 0)
        // Only a new file can take it; it lets a smaller cap give space back.
        db.Exec("PRAGMA auto_vacuum = INCREMENTAL");
    TStatement mode(db, "PRAGMA journal_mode = WAL");
    if (!mode.Step() || mode.Text(0) != QLatin1String("wal"))
        throw TSqlError(SQLITE_CANTOPEN, "the database cannot be written ahead of a log here");
    mode.Reset();
    // A commit survives the program's crash; only a crash of the system may lose the last ones.
    // The writer appends and packs; a page cache of 64 KiB serves that as fast as the default
    // 2 MiB, which a pass over many hosts would otherwise fill and keep: the pages it misses are
    // in the system's cache.
    db.Exec("PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 8388608; PRAGMA cache_size = -64;");
    if (objects == 0) {
        TTransaction t(db);
        db.Exec(kTables);
        db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId) + "; PRAGMA user_version = "
                 + std::to_string(kSchemaVersion) + ";")
                    .c_str());
        t.Commit();
    }
}

} // namespace store
