/*
 * Wraps SQLite's C calls so that a failure to open, prepare, step or execute throws TSqlError with
 * SQLite's code and message. A statement is prepared on an open database, bound, stepped and read,
 * then reset for its next use; Step resets it by itself at the end or on failure. TTransaction
 * undoes its work unless Commit succeeded.
 */
#include "store/Sqlite.h"

namespace store {

void TDatabase::Open(const QString &path, int flags)
{
    Close();
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails; the message belongs to it, so
        // the text is copied before Close frees it.
        const std::string what = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
        Close();
        throw TSqlError(rc, what);
    }
    // Codes then carry detail above the low byte that Corrupt() tests: SQLITE_CORRUPT_INDEX is
    // 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
    sqlite3_extended_result_codes(FDb, 1);
}

void TDatabase::Close()
{
    if (FDb)
        sqlite3_close_v2(FDb);
    FDb = nullptr;
}

void TDatabase::Fail(int code) const
{
    throw TSqlError(code, FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(code));
}

void TDatabase::Exec(const char *sql)
{
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
}

int64_t TDatabase::Int(const char *sql, int64_t fallback)
{
    TStatement s(*this, sql);
    if (!s.Step())
        return fallback;
    // An aggregate such as max() over no rows still gives a row, holding NULL; that too yields
    // fallback.
    const int64_t v = s.IsNull(0) ? fallback : s.Int(0);
    s.Reset();
    return v;
}

void TStatement::Finalize()
{
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
}

void TStatement::Prepare(TDatabase &db, const char *sql)
{
    Finalize();
    FDb = &db;
    const int rc = sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr);
    if (rc != SQLITE_OK)
        db.Fail(rc);
}

TStatement &TStatement::Bind(int i, int64_t v)
{
    sqlite3_bind_int64(FStmt, i, v);
    return *this;
}

TStatement &TStatement::Bind(int i, const QString &v)
{
    // UTF-16 as Qt holds it; SQLite keeps the text in the database's UTF-8.
    sqlite3_bind_text16(FStmt, i, v.utf16(), int(v.size() * 2), SQLITE_TRANSIENT);
    return *this;
}

TStatement &TStatement::BindBlob(int i, const void *data, size_t size)
{
    // Not copied: the caller's bytes must stay in place until the statement has run.
    sqlite3_bind_blob64(FStmt, i, data, size, SQLITE_STATIC);
    return *this;
}

TStatement &TStatement::BindNull(int i)
{
    sqlite3_bind_null(FStmt, i);
    return *this;
}

bool TStatement::Step()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_reset(FStmt);
    if (rc != SQLITE_DONE)
        FDb->Fail(rc);
    return false;
}

void TStatement::Run()
{
    while (Step()) {
    }
}

void TStatement::Reset()
{
    sqlite3_reset(FStmt);
}

QString TStatement::Text(int i) const
{
    const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(FStmt, i));
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(FStmt, i) / 2) : QString();
}

const uint8_t *TStatement::Blob(int i, size_t &size) const
{
    const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(FStmt, i));
    size = size_t(sqlite3_column_bytes(FStmt, i));
    return data;
}

TTransaction::~TTransaction()
{
    if (!FDone)
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TTransaction::Commit()
{
    // When COMMIT throws, FDone stays false and the destructor rolls back.
    FDb.Exec("COMMIT");
    FDone = true;
}

} // namespace store
