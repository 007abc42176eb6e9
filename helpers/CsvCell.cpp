#include "CsvCell.h"

#include <algorithm>
#include <cstring>
#include <iterator>

std::string CsvField(const std::string& text) {
    std::string value;
    value.reserve(text.size() + 1);
    // A spreadsheet computes a cell that starts with one of these; the
    // apostrophe itself is marked too, which keeps the mark reversible.
    const size_t first = text.find_first_not_of('\0');
    if (first != std::string::npos && std::strchr("=+-@\t\r'", text[first]))
        value += '\'';
    std::copy_if(text.begin(), text.end(), std::back_inserter(value),
                 [](char c) { return c != '\0'; });
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvFieldText(const std::string& field) {
    return !field.empty() && field[0] == '\'' ? field.substr(1) : field;
}
