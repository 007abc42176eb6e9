// Records of a Bulk API 2.0 query job's CSV results read the way the record
// mapping reads the local org's rows: the same answers as SfJsonRow gives for
// the same record through a query page. A null value comes as an empty field.
#pragma once

#include "RowValues.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SfCsvRow : public RowValues<SfCsvRow> {
public:
    using RowValues::Text;

    // The result set's header: the names of its columns, in order.
    void SetHeader(const std::vector<std::string>& names);
    // Takes the fields of one line (swapped out of fields); seq is what "Seq"
    // reads (the record's number).
    void Next(std::vector<std::string>& fields, int64_t seq);

    bool IsNull(const char* column);
    // "" for null.
    const char* Text(const char* column);
    int64_t Int(const char* column);
    double Real(const char* column);
    bool Bool(const char* column);

private:
    // The field's value, or null when the header has no column of that name.
    const std::string* Find(const char* column);

    std::vector<std::string> m_names;
    std::vector<std::string> m_fields;
    std::vector<int> m_index; // the column of the k-th request of a record
    size_t m_nRequest = 0;
    int64_t m_nSeq = 0;
};
