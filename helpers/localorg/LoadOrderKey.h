// A row's place in load order (its CreatedDate, then its Id) worked out in
// the program instead of by the database, so that the rows can be read in the
// table's own order by several connections at once and put in order after.
// It holds where both columns keep only NULL, text or blob values compared
// byte for byte (TEXT affinity, BINARY collation, UTF-8): the database then
// orders NULL first, then texts, then blobs, each byte for byte and a prefix
// first.
#pragma once

#include <cstdint>
#include <sqlite3.h>

// The columns of the load order, as kLoadOrder names them.
inline constexpr const char* kLoadOrderFirst = "CreatedDate";
inline constexpr const char* kLoadOrderSecond = "Id";

struct LoadOrderKey {
    // The bytes of both values back to back: firstLen, then secondLen.
    const char* bytes = nullptr;
    uint32_t firstLen = 0;
    uint32_t secondLen = 0;
    uint8_t firstClass = 0; // 0 NULL, 1 text, 2 blob
    uint8_t secondClass = 0;
    int64_t rowid = 0; // equal keys keep the table's order
    // The first 16 bytes of the first value as two big-endian numbers (zeros
    // past its end), which order most keys without comparing their bytes.
    uint64_t head[2] = {0, 0};
};

// Sets the key's head from its bytes; call once they are in place.
void SetLoadOrderHead(LoadOrderKey& key);

// a before b in load order.
bool LoadOrderBefore(const LoadOrderKey& a, const LoadOrderKey& b);

// The class of a column's value for the key; false for a number, which the
// key cannot order (a column without TEXT affinity may hold one).
bool LoadOrderClass(sqlite3_stmt* stmt, int column, uint8_t& cls);

// Both columns of the load order in this table of the main database order as
// the key does; false too when the table lacks them.
bool LoadOrderKeyHolds(sqlite3* db, const char* table);
