#pragma once
// The database's tables, as the manual page describes them for sqlite3 users.
#include "store/Sqlite.h"

namespace store {

// "NRVL": marks the file as ours, so that another program's database of the same name is set
// aside rather than written into.
constexpr int kApplicationId = 0x4E52564C;
constexpr int kSchemaVersion = 1;

// For writing: WAL, the tables made when missing. Throws TSqlError; Corrupt() when the file is
// damaged or is not a database of ours.
void PrepareForWriting(TDatabase &db);

} // namespace store
