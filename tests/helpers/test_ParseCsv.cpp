// The results file of a deletion is read back as CSV: quoted fields, doubled
// quotes, line breaks inside quotes, CRLF or LF.
#include "CsvRowReader.h"
#include "HelperTargets.h"

#include <gtest/gtest.h>

using Rows = std::vector<std::vector<std::string>>;

TEST(ParseCsvTest, RowsAndFields) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    } cases[] = {
        {"LF", "Id,Name\n003A,Ann\n", {{"Id", "Name"}, {"003A", "Ann"}}},
        {"CRLF, no final break", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"lone CR", "a\rb\r", {{"a"}, {"b"}}},
        {"quoted",
         "\"Smith, Ann\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n",
         {{"Smith, Ann", "say \"hi\"", "two\r\nlines"}}},
        {"empty fields", ",,\na,\n\"\"\n", {{"", "", ""}, {"a", ""}, {""}}},
        {"blank lines are skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        EXPECT_TRUE(ParseCsv(c.text, rows));
        EXPECT_EQ(rows, c.rows);
        // A file read in pieces: the same rows wherever a piece ends (inside
        // a quote, between CR and LF, between two quotes).
        for (size_t piece : {1, 2, 3}) {
            Rows fed;
            CsvRowReader reader([&](const std::vector<std::string>& row) { fed.push_back(row); });
            for (size_t at = 0; at < c.text.size(); at += piece)
                reader.Feed(c.text.data() + at, std::min(piece, c.text.size() - at));
            EXPECT_TRUE(reader.End());
            EXPECT_EQ(fed, c.rows) << "pieces of " << piece;
        }
    }
}

TEST(ParseCsvTest, AnUnclosedQuoteIsRefused) {
    Rows rows;
    EXPECT_FALSE(ParseCsv("Id,Name\n003A,\"Ann\n003B,Bob\n", rows));
    EXPECT_EQ(rows, (Rows{{"Id", "Name"}}));
}
