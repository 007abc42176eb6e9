// The rows of a table read for a load on several connections at once, each
// reading a range of row ids in the table's own order, which costs a fraction
// of letting the database sort whole rows. Each row becomes its data file
// bytes beside its load order key; the records are written in load order at
// the end.
//
// The extra connections only read inside the load's read transaction, which
// the org's connection holds: in a rollback-journal org no writer can commit
// while it does, so every connection sees the same rows. A write-ahead-log
// org, where a writer could commit between the connections' starts, is read
// on the org's connection alone.
#pragma once

#include "HelperDataFile.h"
#include "localorg/LocalOrg.h"

#include <cstdint>
#include <functional>
#include <string>

class OrgTableScan {
public:
    // Appends the data file bytes of the current row to out; false for a row
    // the load leaves out. Called on several threads at once.
    using RowToBytes = std::function<bool(OrgRow& row, std::string& out)>;
    // Told the rows read so far, on the calling thread; false stops the scan.
    using Tick = std::function<bool(uint64_t done)>;

    // NotHere: the table's load order columns are not ones the program can
    // order (or the table lacks them): read it the plain way.
    enum class Result { Done, Stopped, Failed, NotHere };

    // condition: an SQL condition the rows must meet, or empty.
    OrgTableScan(LocalOrg& org, std::string table, std::string condition)
        : m_org(org), m_table(std::move(table)), m_condition(std::move(condition)) {}

    // Reads total rows (the table's count, for the number of connections);
    // why says what failed. recordDelayMs slows each row down, for tests.
    Result Run(uint64_t total, const RowToBytes& toBytes, const Tick& tick, int recordDelayMs,
               DataFileWriter& file, uint32_t& written, std::string& why);

    // Reads on n connections (still at least kRowsPerConnection rows each, and
    // one in a write-ahead-log org) instead of one per core, for tests.
    void SetConnections(unsigned n) { m_nConnections = n; }

    // At most this many connections read at once, each at least this many rows.
    static constexpr unsigned kMaxConnections = 4;
    static constexpr uint64_t kRowsPerConnection = 1000;

private:
    LocalOrg& m_org;
    std::string m_table;
    std::string m_condition;
    unsigned m_nConnections = 0; // 0: one per core, at most kMaxConnections
};
