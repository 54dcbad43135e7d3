#pragma once
// A thin layer over libsqlite3: a connection and prepared statements that own their handles, and
// an error that carries SQLite's code.
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace store {

class TSqlError : public std::runtime_error {
public:
    TSqlError(int code, const std::string &what) : std::runtime_error(what), Code(code) {}
    int Code;
    // The file is damaged or is no database: it is set aside rather than used.
    bool Corrupt() const { return (Code & 0xff) == SQLITE_CORRUPT || (Code & 0xff) == SQLITE_NOTADB; }
};

class TDatabase {
public:
    TDatabase() = default;
    ~TDatabase() { Close(); }
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    // flags: SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, or SQLITE_OPEN_READONLY. Throws.
    void Open(const QString &path, int flags);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    sqlite3 *Handle() const { return FDb; }

    // Runs statements without results. Throws.
    void Exec(const char *sql);
    // The first column of the first row of a query, or fallback without a row. Throws.
    int64_t Int(const char *sql, int64_t fallback = 0);
    [[noreturn]] void Fail(int code) const;

private:
    sqlite3 *FDb = nullptr;
};

class TStatement {
public:
    TStatement() = default;
    TStatement(TDatabase &db, const char *sql) { Prepare(db, sql); }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    void Prepare(TDatabase &db, const char *sql);
    void Finalize();

    // Parameters count from 1, as in SQL.
    TStatement &Bind(int i, int64_t v);
    TStatement &Bind(int i, const QString &v);
    TStatement &BindBlob(int i, const void *data, size_t size);
    TStatement &BindNull(int i);
    // True while there is a row; false when done (the statement is then reset). Throws.
    bool Step();
    // Runs to the end and resets.
    void Run();
    void Reset();

    // Columns count from 0.
    int64_t Int(int i) const { return sqlite3_column_int64(FStmt, i); }
    bool IsNull(int i) const { return sqlite3_column_type(FStmt, i) == SQLITE_NULL; }
    QString Text(int i) const;
    const uint8_t *Blob(int i, size_t &size) const;

private:
    TDatabase *FDb = nullptr;
    sqlite3_stmt *FStmt = nullptr;
};

// A transaction that rolls back unless committed.
class TTransaction {
public:
    explicit TTransaction(TDatabase &db) : FDb(db) { FDb.Exec("BEGIN IMMEDIATE"); }
    ~TTransaction();
    void Commit();

private:
    TDatabase &FDb;
    bool FDone = false;
};

} // namespace store
