/*
 * Splits CSV text into rows one byte at a time. The field, row, quote and line-break state is kept
 * between Feed calls, so a field, a "" pair or a CRLF may be split across pieces.
 */
#include "CsvRowReader.h"

#include <utility>

void CsvRowReader::EndRow() {
    // A line with no byte, comma or quote hands over no row, so blank lines are skipped.
    if (m_any || !m_field.empty() || !m_row.empty()) {
        m_row.push_back(std::move(m_field));
        m_onRow(m_row);
    }
    m_row.clear();
    m_field.clear();
    m_any = false;
}

void CsvRowReader::Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_afterCr) {
            m_afterCr = false;
            if (c == '\n')
                continue;
        }
        // After a quote inside quotes, a second quote is one literal quote, so "a""b" gives a"b;
        // any other byte closes the quotes and is then read as unquoted.
        if (m_quoteSeen) {
            m_quoteSeen = false;
            if (c == '"') {
                m_field += c;
                continue;
            }
            m_quoted = false;
        }
        if (m_quoted) {
            if (c == '"')
                m_quoteSeen = true;
            else
                m_field += c;
            continue;
        }
        if (c == '"') {
            m_quoted = m_any = true;
        } else if (c == ',') {
            m_row.push_back(std::move(m_field));
            m_field.clear();
            m_any = true;
        } else if (c == '\n' || c == '\r') {
            m_afterCr = c == '\r';
            EndRow();
        } else {
            m_field += c;
        }
    }
}

bool CsvRowReader::End() {
    if (m_quoteSeen) {
        m_quoteSeen = false;
        m_quoted = false;
    }
    if (m_quoted)
        return false;
    EndRow();
    return true;
}
