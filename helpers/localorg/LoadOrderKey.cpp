/*
 * Orders rows in load order without asking the database. SetLoadOrderHead packs the first 16 bytes
 * of the first value into two big-endian numbers. LoadOrderBefore uses those heads as a shortcut,
 * then falls back to class, bytes and length for each value and finally to rowid. LoadOrderClass
 * maps a column's value type to the key's class, and LoadOrderKeyHolds checks the database
 * encoding and both columns' declared type and collation before this order may stand in for the
 * database's.
 */
#include "localorg/LoadOrderKey.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Orders first by class (0 NULL, 1 text, 2 blob), then by bytes over the shorter length, and then
// a prefix comes first, so "ab" sorts before "abc".
int CompareValue(uint8_t classA, const char* a, uint32_t lenA, uint8_t classB, const char* b,
                 uint32_t lenB) {
    if (classA != classB)
        return classA < classB ? -1 : 1;
    // memcmp compares bytes as unsigned, which is how BINARY collation compares.
    const int c = std::memcmp(a, b, std::min(lenA, lenB));
    if (c != 0)
        return c;
    return lenA == lenB ? 0 : (lenA < lenB ? -1 : 1);
}

std::string Upper(const char* text) {
    // A column without a declared type gives a null type, which becomes the empty text.
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The column's declared type gives it TEXT affinity and its collation is BINARY.
bool TextColumn(sqlite3* db, const char* table, const char* column) {
    const char* type = nullptr;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", table, column, &type, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK)
        return false;
    const std::string t = Upper(type);
    // These are SQLite's affinity rules: a type containing INT has INTEGER affinity before any
    // other rule applies, so "VARCHAR(18)" is text but "POINT" is not.
    const bool text = t.find("INT") == std::string::npos &&
                      (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
                       t.find("TEXT") != std::string::npos);
    return text && Upper(collation) == "BINARY";
}

} // namespace

void SetLoadOrderHead(LoadOrderKey& key) {
    unsigned char bytes[16] = {};
    // Only up to 16 bytes are copied and the rest stay zero. For the first value "abc", head[0] is
    // 0x6162630000000000 and head[1] is 0.
    std::memcpy(bytes, key.bytes, std::min<uint32_t>(key.firstLen, sizeof(bytes)));
    for (int part = 0; part < 2; ++part) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | bytes[part * 8 + i];
        key.head[part] = v;
    }
}

bool LoadOrderBefore(const LoadOrderKey& a, const LoadOrderKey& b) {
    // Heads that differ order the keys as their bytes would; equal ones say
    // nothing of what follows (or whether a zero byte is a byte or the end).
    if (a.firstClass == b.firstClass && a.head[0] != b.head[0])
        return a.head[0] < b.head[0];
    if (a.firstClass == b.firstClass && a.head[1] != b.head[1])
        return a.head[1] < b.head[1];
    int c = CompareValue(a.firstClass, a.bytes, a.firstLen, b.firstClass, b.bytes, b.firstLen);
    if (c == 0)
        c = CompareValue(a.secondClass, a.bytes + a.firstLen, a.secondLen, b.secondClass,
                         b.bytes + b.firstLen, b.secondLen);
    // The rowid breaks ties, so keys that are otherwise equal keep the table's order.
    return c != 0 ? c < 0 : a.rowid < b.rowid;
}

bool LoadOrderClass(sqlite3_stmt* stmt, int column, uint8_t& cls) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        cls = 0;
        return true;
    case SQLITE_TEXT:
        cls = 1;
        return true;
    case SQLITE_BLOB:
        cls = 2;
        return true;
    // INTEGER and FLOAT values have no class here, so the caller cannot use the key for that row.
    default:
        return false;
    }
}

bool LoadOrderKeyHolds(sqlite3* db, const char* table) {
    sqlite3_stmt* st = nullptr;
    bool utf8 = false;
    // Other encodings are refused: if the prepare or the step fails, utf8 stays false.
    if (sqlite3_prepare_v2(db, "PRAGMA main.encoding", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        utf8 = name && std::strcmp(reinterpret_cast<const char*>(name), "UTF-8") == 0;
    }
    sqlite3_finalize(st);
    // sqlite3_table_column_metadata fails for a missing table or column, which makes the result
    // false.
    return utf8 && TextColumn(db, table, kLoadOrderFirst) &&
           TextColumn(db, table, kLoadOrderSecond);
}
