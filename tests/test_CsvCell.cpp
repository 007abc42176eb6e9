// The cells of the helper's results and backup files: a value that a
// spreadsheet would compute is marked, the mark comes off again exactly, and
// the undo's CSV reader gets every id and outcome back as written.
#include "CsvCell.h"
#include "HelperTargets.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(CsvCell, AValueThatWouldBeAFormulaIsMarkedAndComesBackExactly) {
    struct Case {
        std::string value;
        std::string cell;
    } cases[] = {
        {"Anna Berg", "Anna Berg"},
        {"", ""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"\t=1+2", "'\t=1+2"},
        {"\r=1+2", "\"'\r=1+2\""},
        // An apostrophe of the value itself is marked too: a reader takes one off.
        {"'quoted", "''quoted"},
        {"O'Neil, Pat", "\"O'Neil, Pat\""},
        // Only the first character counts.
        {"Anna = Berg", "Anna = Berg"},
        // NUL bytes are dropped, and what they hid is marked.
        {"Ab\0cd"s, "Abcd"},
        {"\0=1+2"s, "'=1+2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(CsvField(c.value), c.cell);
        std::vector<std::vector<std::string>> rows;
        ASSERT_TRUE(ParseCsv(CsvField(c.value) + ",next\n", rows));
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 2u);
        std::string expected = c.value;
        expected.erase(std::remove(expected.begin(), expected.end(), '\0'), expected.end());
        EXPECT_EQ(CsvFieldText(rows[0][0]), expected);
    }
}
