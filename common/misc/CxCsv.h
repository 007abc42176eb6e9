// Reading CSV text as the helper writes it (RFC 4180).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The fields of one CSV line from text at pos, pos moved past it (quoted
// fields may hold commas, quotes and line breaks; a CR before the line's LF is
// dropped); false when the text ends inside the line (a line still being
// written, or cut by a killed run).
bool NextCsvLine(const std::string& text, size_t& pos, std::vector<std::string>& fields);

// The whole file at path into text; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);
