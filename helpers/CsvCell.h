// The cells of the CSV files the helper writes for people to open: the results
// of a submit or an undelete and the backup of the records to delete. A value
// comes from a record or a server and is data, never a formula: one that a
// spreadsheet would take for a formula gets a leading apostrophe.
#pragma once

#include <string>

// A text as one CSV field (RFC 4180): NUL bytes dropped (no text field of the
// CRM holds one, and many readers end the value there); a leading ' added when
// the text starts with = + - @ tab, CR or ' itself, so every written cell that
// starts with ' had exactly one added; quoted when it holds a comma, quote or
// line break.
std::string CsvField(const std::string& text);

// The text a field written by CsvField stood for, from the field as read
// (quotes already undone): one leading ' taken off. Exact but for dropped NULs.
std::string CsvFieldText(const std::string& field);
