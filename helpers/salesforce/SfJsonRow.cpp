/*
 * Serves a mapping's column reads from one parsed JSON record at a time, and lists for
 * FieldListRow the names a mapping reads. Each lookup is cached by its place in the sequence of
 * reads of a record. When every record lists its fields in the same order, a read then costs one
 * comparison instead of a scan.
 */
#include "salesforce/SfJsonRow.h"

#include "IsoDate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using simdjson::dom::element;
using simdjson::dom::element_type;

void SfJsonRow::Next(simdjson::dom::object record, int64_t seq) {
    // The stored names and elements point into the parser's document, so they are valid only until
    // that parser parses again.
    m_fields.clear();
    for (auto field : record)
        m_fields.emplace_back(field.key, field.value);
    // Restarting the count makes this record's k-th read try the position that the k-th read found
    // before.
    m_nRequest = 0;
    m_nSeq = seq;
}

const element* SfJsonRow::Find(const char* column) {
    const size_t k = m_nRequest++;
    const std::string_view name(column);
    if (k < m_index.size()) {
        const int cached = m_index[k];
        if (cached >= 0 && static_cast<size_t>(cached) < m_fields.size() &&
            m_fields[static_cast<size_t>(cached)].first == name)
            return &m_fields[static_cast<size_t>(cached)].second;
    }
    int found = -1;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].first == name) {
            found = static_cast<int>(i);
            break;
        }
    if (k >= m_index.size())
        m_index.resize(k + 1, -1);
    // E.g. reads of Name then Phone on fields Id, Name, Phone leave slots 1 and 2; a missing field
    // stores -1 and is scanned for again on the next record.
    m_index[k] = found;
    return found < 0 ? nullptr : &m_fields[static_cast<size_t>(found)].second;
}

bool SfJsonRow::IsNull(const char* column) {
    // Seq is the number given to Next, never a record field, so it is never null.
    if (std::strcmp(column, "Seq") == 0)
        return false;
    const element* v = Find(column);
    return !v || v->is_null();
}

const char* SfJsonRow::Text(const char* column) {
    const element* v = Find(column);
    const char* text = nullptr;
    if (!v || v->type() != element_type::STRING || v->get_c_str().get(text) != simdjson::SUCCESS)
        return "";
    return text;
}

int64_t SfJsonRow::Int(const char* column) {
    if (std::strcmp(column, "Seq") == 0)
        return m_nSeq;
    const element* v = Find(column);
    if (!v)
        return 0;
    switch (v->type()) {
    case element_type::INT64:
        return v->get_int64().value_unsafe();
    case element_type::UINT64: {
        uint64_t u = v->get_uint64().value_unsafe();
        // Values above INT64_MAX read as INT64_MAX instead of wrapping negative.
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    case element_type::DOUBLE:
        return Whole(v->get_double().value_unsafe());
    case element_type::BOOL:
        return v->get_bool().value_unsafe() ? 1 : 0;
    default:
        return 0;
    }
}

double SfJsonRow::Real(const char* column) {
    const element* v = Find(column);
    if (!v)
        return 0;
    switch (v->type()) {
    case element_type::DOUBLE:
        return v->get_double().value_unsafe();
    case element_type::INT64:
        return static_cast<double>(v->get_int64().value_unsafe());
    case element_type::UINT64:
        return static_cast<double>(v->get_uint64().value_unsafe());
    default:
        return 0;
    }
}

bool SfJsonRow::Bool(const char* column) {
    const element* v = Find(column);
    return v && v->type() == element_type::BOOL && v->get_bool().value_unsafe();
}

void FieldListRow::Note(const char* column) {
    // Seq comes from the reading row, not from the query, so it is never listed; the linear search
    // keeps each name once, in first-read order.
    if (std::strcmp(column, "Seq") == 0)
        return;
    if (std::find(m_fields.begin(), m_fields.end(), column) == m_fields.end())
        m_fields.emplace_back(column);
}
