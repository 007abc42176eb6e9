/*
 * Answers a record's fields by column name for RowValues. Each request is resolved to a header
 * index that is cached by its position within the record. SetHeader clears that cache and Next
 * resets the position, so Next has to come before each record's reads. An empty field stands for
 * null.
 */
#include "salesforce/SfCsvRow.h"

#include "IsoDate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

void SfCsvRow::SetHeader(const std::vector<std::string>& names) {
    m_names = names;
    m_index.clear();
}

void SfCsvRow::Next(std::vector<std::string>& fields, int64_t seq) {
    m_fields.swap(fields);
    m_nRequest = 0;
    m_nSeq = seq;
}

const std::string* SfCsvRow::Find(const char* column) {
    // k is this request's place among the record's requests: the k-th request usually names the
    // same column on every record, so the header is scanned only on the first.
    const size_t k = m_nRequest++;
    if (k >= m_index.size()) {
        // Field names are not case sensitive; the header names them as asked.
        int found = -1;
        for (size_t i = 0; i < m_names.size(); ++i)
            if (strcasecmp(m_names[i].c_str(), column) == 0) {
                found = static_cast<int>(i);
                break;
            }
        m_index.resize(k + 1, -1);
        m_index[k] = found;
    }
    const int i = m_index[k];
    // Every record asks in the same order; a mapping that asked otherwise
    // gets the column looked up again.
    if (i >= 0 && strcasecmp(m_names[static_cast<size_t>(i)].c_str(), column) != 0) {
        // The cache from k on is dropped and the counter taken back, so the lookup is redone under
        // the same k.
        m_index.resize(k);
        --m_nRequest;
        return Find(column);
    }
    if (i < 0 || static_cast<size_t>(i) >= m_fields.size())
        return nullptr;
    return &m_fields[static_cast<size_t>(i)];
}

bool SfCsvRow::IsNull(const char* column) {
    // Seq is never a CSV column: it reads the number Next was given.
    if (std::strcmp(column, "Seq") == 0)
        return false;
    const std::string* v = Find(column);
    return !v || v->empty();
}

const char* SfCsvRow::Text(const char* column) {
    const std::string* v = Find(column);
    return v ? v->c_str() : "";
}

int64_t SfCsvRow::Int(const char* column) {
    if (std::strcmp(column, "Seq") == 0)
        return m_nSeq;
    const std::string* v = Find(column);
    if (!v || v->empty())
        return 0;
    if (*v == "true" || *v == "false")
        return *v == "true" ? 1 : 0;
    const char* text = v->c_str();
    char* end = nullptr;
    errno = 0;
    const long long whole = std::strtoll(text, &end, 10);
    // "42" gives 42, and a value past the range of long long is clamped to its limit. For "1.5e3",
    // strtoll stops at '.', so strtod reads 1500.
    if (*end == '\0' && end != text)
        return errno == ERANGE ? (whole < 0 ? INT64_MIN : INT64_MAX) : whole;
    // A number with a fraction or an exponent, cut toward zero.
    const double d = std::strtod(text, &end);
    return *end == '\0' ? Whole(d) : 0;
}

double SfCsvRow::Real(const char* column) {
    const std::string* v = Find(column);
    if (!v || v->empty())
        return 0;
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    // Text that strtod cannot read in full, and inf or nan, read as 0.
    return *end == '\0' && std::isfinite(d) ? d : 0;
}

bool SfCsvRow::Bool(const char* column) {
    const std::string* v = Find(column);
    return v && *v == "true";
}
