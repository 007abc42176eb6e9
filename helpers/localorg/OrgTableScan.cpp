#include "localorg/OrgTableScan.h"

#include "CxTextBlock.h"
#include "localorg/LoadOrderKey.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A record read: its key and its data file bytes (null while they are only in
// the data file).
struct ScannedRecord {
    LoadOrderKey key;
    const char* bytes = nullptr;
    uint32_t size = 0;
};

// Records handed to the file in one write.
constexpr size_t kWriteBatch = 1024;

enum class ScanState { Running, Done, Stopped, Failed, Unsorted };

// Shared by the scanners and the thread that waits for them.
struct ScanControl {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;
};

// One connection's range of row ids and what it read.
//
// The first range's records go straight to the data file as they are read,
// as long as they come in load order (rows are mostly created in the order
// of their row ids); from the first that does not, they are kept like the
// other ranges'. When all of them went to the file and come before those of
// every other range, they stay there and the others follow; otherwise those
// in the file are read back and put in order with the rest.
struct Scanner {
    sqlite3* db = nullptr;
    sqlite3* owned = nullptr; // an extra connection, closed at the end
    int64_t first = 0;
    int64_t last = 0;
    uint64_t expected = 0; // rows the range likely holds, reserved up front
    std::vector<ScannedRecord> records;
    CxTextArena bytes;
    DataFileWriter* file = nullptr; // set: records go to the file while in order
    size_t inFile = 0;              // the first records, those in the file
    uint64_t fileBytes = 0;         // the bytes they took there
    bool writeFailed = false;
    std::atomic<uint64_t> done{0};
    ScanState state = ScanState::Running;
    std::string error;

    Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner() { sqlite3_close(owned); }
};

// The index of a result column of that name (after the row id); -1 when none.
int ColumnIndex(sqlite3_stmt* stmt, const char* name) {
    const int count = sqlite3_column_count(stmt);
    for (int i = 1; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt, i);
        if (column && std::strcmp(column, name) == 0)
            return i;
    }
    return -1;
}

// The value of a key column as its class and bytes (appended to key).
bool TakeKeyValue(sqlite3_stmt* stmt, int column, uint8_t& cls, uint32_t& len, std::string& key) {
    if (!LoadOrderClass(stmt, column, cls))
        return false;
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    len = static_cast<uint32_t>(sqlite3_column_bytes(stmt, column));
    if (bytes)
        key.append(bytes, len);
    else
        len = 0;
    return true;
}

void SortRecords(std::vector<ScannedRecord>& records) {
    auto before = [](const ScannedRecord& a, const ScannedRecord& b) {
        return LoadOrderBefore(a.key, b.key);
    };
    if (!std::is_sorted(records.begin(), records.end(), before))
        std::sort(records.begin(), records.end(), before);
}

// The first range's records stay in the file where they are in load order
// and come before every other range's.
bool FirstStays(const std::vector<std::unique_ptr<Scanner>>& scanners) {
    const Scanner& first = *scanners[0];
    if (first.inFile < first.records.size())
        return false;
    if (first.records.empty())
        return true;
    for (size_t i = 1; i < scanners.size(); ++i) {
        const std::vector<ScannedRecord>& other = scanners[i]->records;
        if (!other.empty() && LoadOrderBefore(other.front().key, first.records.back().key))
            return false;
    }
    return true;
}

// Takes the first range's records out of the file again, into memory (or,
// with back null, nowhere), in their order there.
bool TakeBack(Scanner& first, DataFileWriter& file, std::unique_ptr<char[]>* back) {
    if (first.inFile == 0)
        return true;
    char* into = nullptr;
    if (back) {
        try {
            back->reset(new char[first.fileBytes]);
        } catch (const std::bad_alloc&) {
            return false;
        }
        into = back->get();
    }
    if (!file.TakeBackLast(first.fileBytes, static_cast<uint32_t>(first.inFile), into))
        return false;
    uint64_t at = 0;
    for (size_t i = 0; i < first.inFile; ++i) {
        first.records[i].bytes = into ? into + at : nullptr;
        at += first.records[i].size;
    }
    first.inFile = 0;
    first.fileBytes = 0;
    return true;
}

ScanState ScanRange(Scanner& sc, const std::string& sql, const OrgTableScan::RowToBytes& toBytes,
                    const std::atomic<bool>& stop, int recordDelayMs) {
    OrgStatement st;
    if (!st.Prepare(sc.db, sql)) {
        sc.error = sqlite3_errmsg(sc.db);
        return ScanState::Failed;
    }
    st.BindInt(1, sc.first);
    st.BindInt(2, sc.last);
    sqlite3_stmt* stmt = st.Get();
    const int firstColumn = ColumnIndex(stmt, kLoadOrderFirst);
    const int secondColumn = ColumnIndex(stmt, kLoadOrderSecond);
    if (firstColumn < 0 || secondColumn < 0)
        return ScanState::Unsorted;
    OrgRow row(stmt);
    sc.records.reserve(sc.expected);
    std::string key, out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        if (stop.load(std::memory_order_relaxed))
            return ScanState::Stopped;
        // The key first: reading a column as text may change its value's type.
        ScannedRecord rec;
        key.clear();
        if (!TakeKeyValue(stmt, firstColumn, rec.key.firstClass, rec.key.firstLen, key) ||
            !TakeKeyValue(stmt, secondColumn, rec.key.secondClass, rec.key.secondLen, key))
            return ScanState::Unsorted;
        rec.key.rowid = sqlite3_column_int64(stmt, 0);
        row.Next();
        out.clear();
        if (toBytes(row, out)) {
            // The key is kept in any case: the records are put in order by it.
            char* at = sc.bytes.Alloc(key.size());
            std::memcpy(at, key.data(), key.size());
            rec.key.bytes = at;
            SetLoadOrderHead(rec.key);
            rec.size = static_cast<uint32_t>(out.size());
            const bool toFile =
                sc.file && sc.inFile == sc.records.size() &&
                (sc.records.empty() || LoadOrderBefore(sc.records.back().key, rec.key));
            if (toFile) {
                if (!sc.file->WriteRecordBytes(out.data(), out.size())) {
                    sc.writeFailed = true;
                    return ScanState::Failed;
                }
                ++sc.inFile;
                sc.fileBytes += out.size();
            } else {
                at = sc.bytes.Alloc(out.size());
                std::memcpy(at, out.data(), out.size());
                rec.bytes = at;
            }
            sc.records.push_back(rec);
        }
        sc.done.fetch_add(1, std::memory_order_relaxed);
        if (recordDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(recordDelayMs));
    }
    if (rc != SQLITE_DONE) {
        sc.error = sqlite3_errmsg(sc.db);
        return ScanState::Failed;
    }
    // Rows are mostly created in the order of their row ids: often nothing
    // moves. Records in the file keep the file's order until read back.
    if (sc.inFile == 0)
        SortRecords(sc.records);
    return ScanState::Done;
}

void RunScanner(Scanner& sc, const std::string& sql, const OrgTableScan::RowToBytes& toBytes,
                ScanControl& control, int recordDelayMs) {
    ScanState state;
    try {
        state = ScanRange(sc, sql, toBytes, control.stop, recordDelayMs);
    } catch (const std::bad_alloc&) {
        sc.error = "out of memory";
        state = ScanState::Failed;
    }
    std::lock_guard<std::mutex> lock(control.mutex);
    sc.state = state;
    --control.running;
    control.finished.notify_all();
}

std::string PragmaText(sqlite3* db, const char* sql) {
    OrgStatement st;
    if (!st.Prepare(db, sql) || st.Step() != SQLITE_ROW)
        return std::string();
    const unsigned char* text = sqlite3_column_text(st.Get(), 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// A read-only connection to the org that has started reading, inside the
// read transaction the org's connection holds; null when it cannot (a
// writer waiting for its turn blocks new readers: then one connection reads).
sqlite3* OpenReader(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    bool reading = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (reading) {
        OrgStatement st;
        const int rc = st.Prepare(db, "SELECT 1 FROM " + QuotedName(table) + " LIMIT 1")
                           ? st.Step()
                           : SQLITE_ERROR;
        reading = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    if (!reading) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// How many connections read: one per core (or as asked), each at least
// kRowsPerConnection rows.
unsigned ConnectionCount(uint64_t total, bool wal, unsigned asked) {
    if (wal)
        return 1;
    const unsigned wanted = asked ? asked
                                  : std::min(OrgTableScan::kMaxConnections,
                                             std::max(1u, std::thread::hardware_concurrency()));
    const uint64_t byRows = std::max<uint64_t>(1, total / OrgTableScan::kRowsPerConnection);
    return static_cast<unsigned>(std::min<uint64_t>(wanted, byRows));
}

} // namespace

OrgTableScan::Result OrgTableScan::Run(uint64_t total, const RowToBytes& toBytes, const Tick& tick,
                                       int recordDelayMs, DataFileWriter& file, uint32_t& written,
                                       std::string& why) {
    sqlite3* db = m_org.Db();
    if (!LoadOrderKeyHolds(db, m_table.c_str()))
        return Result::NotHere;
    const std::string table = QuotedName(m_table);
    const std::string where = m_condition.empty() ? std::string() : m_condition + " AND ";
    int64_t low = 0, high = -1;
    {
        OrgStatement st;
        // Each in a query of its own: that way SQLite looks at the b-tree's two
        // ends, where one query asking for both would read the whole table.
        if (!st.Prepare(db, "SELECT (SELECT min(rowid) FROM " + table +
                                "), (SELECT max(rowid) FROM " + table + ")") ||
            st.Step() != SQLITE_ROW) {
            why = "Database error: " + m_org.LastError();
            return Result::Failed;
        }
        if (sqlite3_column_type(st.Get(), 0) != SQLITE_NULL) {
            low = sqlite3_column_int64(st.Get(), 0);
            high = sqlite3_column_int64(st.Get(), 1);
        }
    }

    // The ranges split the row ids evenly (unsigned arithmetic: any int64 span fits).
    const bool wal = PragmaText(db, "PRAGMA journal_mode") == "wal";
    unsigned count = high < low ? 1 : ConnectionCount(total, wal, m_nConnections);
    std::vector<std::unique_ptr<Scanner>> scanners;
    scanners.push_back(std::make_unique<Scanner>());
    scanners[0]->db = db;
    scanners[0]->file = &file;
    for (unsigned i = 1; i < count; ++i) {
        sqlite3* reader = OpenReader(m_org.Path(), m_table);
        if (!reader)
            break;
        scanners.push_back(std::make_unique<Scanner>());
        scanners.back()->db = scanners.back()->owned = reader;
    }
    count = static_cast<unsigned>(scanners.size());
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    for (unsigned i = 0; i < count; ++i) {
        scanners[i]->first = static_cast<int64_t>(static_cast<uint64_t>(low) + span / count * i);
        scanners[i]->last =
            i + 1 == count
                ? high
                : static_cast<int64_t>(static_cast<uint64_t>(low) + span / count * (i + 1) - 1);
        scanners[i]->expected = total / count + 1;
    }

    const std::string sql = "SELECT rowid, * FROM " + table + " WHERE " + where +
                            "rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
    ScanControl control;
    control.running = count;
    std::vector<std::thread> threads;
    threads.reserve(count); // no growth once threads run
    for (unsigned i = 0; i < count; ++i) {
        Scanner& sc = *scanners[i];
        try {
            threads.emplace_back(RunScanner, std::ref(sc), std::cref(sql), std::cref(toBytes),
                                 std::ref(control), recordDelayMs);
        } catch (const std::system_error&) {
            // No thread to spare: this range is read here and now.
            RunScanner(sc, sql, toBytes, control, recordDelayMs);
        }
    }
    {
        std::unique_lock<std::mutex> lock(control.mutex);
        while (control.running > 0) {
            control.finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            uint64_t done = 0;
            for (const auto& sc : scanners)
                done += sc->done.load(std::memory_order_relaxed);
            if (!control.stop.load() && !tick(done))
                control.stop.store(true);
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();

    Result result = Result::Done;
    for (const auto& sc : scanners) {
        if (sc->state == ScanState::Failed) {
            why = sc->writeFailed ? "cannot be written" : "Database error: " + sc->error;
            return Result::Failed;
        }
        if (sc->state == ScanState::Stopped)
            result = Result::Stopped;
        else if (sc->state == ScanState::Unsorted && result == Result::Done)
            result = Result::NotHere;
    }
    Scanner& first = *scanners[0];
    if (result == Result::NotHere && !TakeBack(first, file, nullptr)) {
        why = "cannot be written";
        return Result::Failed;
    }
    if (result != Result::Done)
        return result;
    std::unique_ptr<char[]> firstBytes;
    if (FirstStays(scanners)) {
        written += static_cast<uint32_t>(first.records.size());
        first.records.clear();
    } else if (TakeBack(first, file, &firstBytes)) {
        SortRecords(first.records);
    } else {
        why = "cannot be written";
        return Result::Failed;
    }

    // The ranges in load order, one record at a time from whichever comes
    // first, handed to the file as they are, a batch at a time.
    std::vector<size_t> next(count, 0);
    std::vector<iovec> batch;
    batch.reserve(kWriteBatch);
    auto writeBatch = [&file, &batch, &written, &why] {
        if (!file.WriteRecordParts(batch.data(), batch.size())) {
            why = "cannot be written";
            return false;
        }
        written += static_cast<uint32_t>(batch.size());
        batch.clear();
        return true;
    };
    for (;;) {
        const ScannedRecord* best = nullptr;
        unsigned from = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (next[i] >= scanners[i]->records.size())
                continue;
            const ScannedRecord& rec = scanners[i]->records[next[i]];
            if (!best || LoadOrderBefore(rec.key, best->key)) {
                best = &rec;
                from = i;
            }
        }
        if (!best)
            break;
        ++next[from];
        batch.push_back({const_cast<char*>(best->bytes), best->size});
        if (batch.size() == kWriteBatch && !writeBatch())
            return Result::Failed;
    }
    return batch.empty() || writeBatch() ? Result::Done : Result::Failed;
}
