// The rows of a CSV text (RFC 4180: quoted fields, "" for a quote, line breaks
// CRLF, LF or CR) read from pieces as they come, so that a file of any size
// is read without holding it: each row is handed over as soon as it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CsvRowReader {
public:
    using OnRow = std::function<void(const std::vector<std::string>&)>;

    explicit CsvRowReader(OnRow onRow) : m_onRow(std::move(onRow)) {}
    // The next piece of the text.
    void Feed(const char* data, size_t size);
    // The end of the text: hands over a last row without a line break. False
    // when a quoted field is not closed (the rows before it were handed over).
    bool End();

private:
    void EndRow();
    OnRow m_onRow;
    std::vector<std::string> m_row;
    std::string m_field;
    bool m_quoted = false;
    bool m_quoteSeen = false; // a quote inside a quoted field: closing, or "" for one
    bool m_any = false;
    bool m_afterCr = false; // the row ended at a CR: an LF right after belongs to it
};
