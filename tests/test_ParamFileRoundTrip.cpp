// The parameter file from both ends: what the wizard's writer saves, the
// helper's reader must take back unchanged, and a damaged file must be refused.
#include "CxSFParamParser.h"
#include "CxSFParamReader.h"

#include "TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The four bytes of v in the order memory holds them. The hand-made files below are read with the
// same order.
std::string Int32(int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// One text entry as the file holds it: tag, type ptText, byte length, then the bytes with no
// terminating zero.
std::string TextEntry(int32_t tag, const std::string& text) {
    return Int32(tag) + Int32(ptText) + Int32(static_cast<int32_t>(text.size())) + text;
}

// One value as the writer is given it: text, or a number or flag.
struct Value {
    int32_t tag;
    int32_t type;
    std::string text; // ptText
    int32_t number = 0;
    double real = 0;
    bool flag = false;
};

Value Text(int32_t tag, std::string text) {
    return {tag, ptText, std::move(text)};
}

// expected is what the reader returns: every value as text, keyed by its tag.
struct RoundTripCase {
    const char* name;
    std::vector<Value> values;
    ParamMap expected;
};

// Each value goes to SetParam as a pointer to the member its type names. A flag is handed over as
// one unsigned char, 0 or 1, made fresh for each value. After saving, the file is read back, and a
// good read must also leave error empty.
ParamMap WriteAndRead(const std::vector<Value>& values, const TempDir& dir) {
    CxSFParamParser writer;
    for (const Value& v : values) {
        const unsigned char flag = v.flag ? 1 : 0;
        const void* p = v.type == ptText     ? static_cast<const void*>(v.text.c_str())
                        : v.type == ptInt    ? static_cast<const void*>(&v.number)
                        : v.type == ptDouble ? static_cast<const void*>(&v.real)
                                             : static_cast<const void*>(&flag);
        EXPECT_TRUE(writer.SetParam(v.tag, v.type, p)) << "tag " << v.tag;
    }
    const std::string path = dir.Path("param.dat");
    EXPECT_TRUE(writer.SaveParams(path.c_str()));
    ParamMap read;
    std::string error;
    EXPECT_TRUE(ReadParamFile(path.c_str(), read, error)) << error;
    EXPECT_EQ(error, "");
    return read;
}

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    // The reader returns every value as decimal text. -2.9 comes back as -2, its whole part cut
    // toward zero. INT32_MIN comes back whole, and flags come back as 1 and 0.
    cases.push_back({"every type as text",
                     {Text(kTagUserName, "bob@example.com"),
                      {7, ptInt, "", -7},
                      {8, ptDouble, "", 0, -2.9},
                      {9, ptFlag, "", 0, 0, true},
                      {10, ptFlag, "", 0, 0, false},
                      {11, ptInt, "", INT32_MIN}},
                     {{kTagUserName, "bob@example.com"},
                      {7, "-7"},
                      {8, "-2"},
                      {9, "1"},
                      {10, "0"},
                      {11, "-2147483648"}}});
    // An empty text must be in the map with an empty value, not left out.
    cases.push_back({"empty texts are present, not missing",
                     {Text(kTagReserved, ""), Text(kTagToken, "")},
                     {{kTagReserved, ""}, {kTagToken, ""}}});
    // Non-ASCII UTF-8 bytes must come back byte for byte.
    const std::string utf8 = "J\xC3\xBCrgen \xC5\x81ukasz, Krak\xC3\xB3w \xE6\x9D\xB1\xE4\xBA\xAC "
                             "\xF0\x9F\x98\x80";
    cases.push_back({"non-ASCII UTF-8", {Text(kTagUserName, utf8)}, {{kTagUserName, utf8}}});
    // The longest text the writer keeps, in two-byte characters up to the limit.
    std::string longText;
    // Two-byte characters are added while another one still fits within kMaxTextBytes, then one
    // ASCII byte is appended.
    while (longText.size() + 2 <= CxSFParamParser::kMaxTextBytes)
        longText += "\xC3\xA9";
    longText += "x";
    cases.push_back(
        {"longest text", {Text(kTagDataFolder, longText)}, {{kTagDataFolder, longText}}});
    // The password holds =, ; and quotes, which must come back unchanged.
    cases.push_back(
        {"a whole load request",
         {Text(kTagUserName, "ann@example.com"), Text(kTagPassword, "p=w;\"x\""),
          Text(kTagToken, "TOKEN"), Text(kTagDataFile, "SFAddr.dat"),
          Text(kTagDataFolder, "/home/ann/.local/share/data/"), Text(kTagRequest, "1"),
          Text(kTagErrorFile, "SFAddrErr.dat"), Text(kTagProgressFile, "SFAddrStatus.dat"),
          Text(kTagConnection, kConnectionSalesforce),
          Text(kTagConnectionTarget, "https://login.example.com"), Text(kTagSourceContact, "1"),
          Text(kTagSourceAccount, "0"), Text(kTagRangeStart, "45000")},
         {{kTagUserName, "ann@example.com"},
          {kTagPassword, "p=w;\"x\""},
          {kTagToken, "TOKEN"},
          {kTagDataFile, "SFAddr.dat"},
          {kTagDataFolder, "/home/ann/.local/share/data/"},
          {kTagRequest, "1"},
          {kTagErrorFile, "SFAddrErr.dat"},
          {kTagProgressFile, "SFAddrStatus.dat"},
          {kTagConnection, "salesforce"},
          {kTagConnectionTarget, "https://login.example.com"},
          {kTagSourceContact, "1"},
          {kTagSourceAccount, "0"},
          {kTagRangeStart, "45000"}}});
    // 1000 entries. Odd i gives negative tags (-1, -3, ...) and even i gives 5000, 5002, ..., so
    // no two tags are equal.
    RoundTripCase many{"many tags", {}, {}};
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t tag = i % 2 ? -i : 5000 + i; // negative tags too
        many.values.push_back(Text(tag, "value " + std::to_string(i)));
        many.expected[tag] = "value " + std::to_string(i);
    }
    cases.push_back(std::move(many));
    return cases;
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    const char* reason;
    // The reader keeps these even when it refuses the file.
    ParamMap kept; // the entries before the fault
};

} // namespace

TEST(ParamFileRoundTrip, WhatTheWriterSavesTheReaderReadsBack) {
    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(WriteAndRead(c.values, dir), c.expected);
    }
}

TEST(ParamFileRoundTrip, HandMadeFilesReadAsTheHelperExpects) {
    struct Case {
        const char* name;
        std::string bytes;
        ParamMap expected;
    };
    // Files built byte by byte, a count then entries. When a tag repeats the first value stays. A
    // text ends at its first zero byte even within its stated length. Bytes past the counted
    // entries are ignored.
    const Case cases[] = {
        {"no entries", Int32(0), {}},
        {"the first entry of a tag counts",
         Int32(2) + TextEntry(kTagRequest, "2") + TextEntry(kTagRequest, "1"),
         {{kTagRequest, "2"}}},
        {"a text ends at its first zero byte",
         Int32(1) + TextEntry(kTagUserName, std::string("ann\0bob", 7)),
         {{kTagUserName, "ann"}}},
        {"bytes after the last entry are not read",
         Int32(1) + TextEntry(1, "a") + "junk",
         {{1, "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Path("param.dat");
        WriteFileBytes(path, c.bytes);
        ParamMap read;
        std::string error;
        EXPECT_TRUE(ReadParamFile(path.c_str(), read, error)) << error;
        EXPECT_EQ(read, c.expected);
    }
}

TEST(ParamFileRoundTrip, DamagedFilesAreRefusedWithTheReason) {
    const std::string first = TextEntry(kTagUserName, "ann");
    // A count cut to two bytes reads as empty, the same as no bytes at all. 4097 entries and a
    // negative count are refused on the count alone. A text length of 1 MiB plus one is refused
    // for its length, although only 64 bytes follow.
    const RefusedCase cases[] = {
        {"empty file", "", "is empty", {}},
        {"count cut short", std::string("\x01\x00", 2), "is empty", {}},
        {"count without entries", Int32(1), "ends inside an entry", {}},
        {"second entry missing", Int32(2) + first, "ends inside an entry", {{kTagUserName, "ann"}}},
        {"tag without type", Int32(1) + Int32(kTagToken), "ends inside an entry", {}},
        {"text shorter than its length",
         Int32(1) + Int32(1) + Int32(ptText) + Int32(10) + "abc",
         "ends inside an entry",
         {}},
        {"number missing", Int32(1) + Int32(1) + Int32(ptInt), "ends inside an entry", {}},
        {"flag slot cut short",
         Int32(1) + Int32(1) + Int32(ptFlag) + std::string("\x01\x00", 2),
         "ends inside an entry",
         {}},
        {"unknown type after a good entry",
         Int32(2) + first + Int32(2) + Int32(4) + Int32(0),
         "holds a value of unknown type 4",
         {{kTagUserName, "ann"}}},
        {"too many entries", Int32(4097), "holds an implausible entry count", {}},
        {"negative count", Int32(-1), "holds an implausible entry count", {}},
        {"text longer than 1 MiB",
         Int32(1) + Int32(1) + Int32(ptText) + Int32((1 << 20) + 1) + std::string(64, 'x'),
         "holds an implausibly long text",
         {}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Path("param.dat");
        WriteFileBytes(path, c.bytes);
        // The unrelated entry 99 must be gone after a refusal, so the map is cleared before
        // reading; only entries read before the fault remain.
        ParamMap read{{99, "left from before"}};
        std::string error;
        EXPECT_FALSE(ReadParamFile(path.c_str(), read, error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(read, c.kept);
    }
}

// The file holds a text, a number, a flag and an empty text, so the cuts land inside each kind of
// entry. Every prefix shorter than the whole file, from zero bytes up, must fail with some reason.
TEST(ParamFileRoundTrip, EveryCutOfAWrittenFileIsRefused) {
    TempDir dir;
    CxSFParamParser writer;
    const int32_t number = 42;
    const unsigned char flag = 1;
    ASSERT_TRUE(writer.SetParam(kTagUserName, ptText, "J\xC3\xBCrgen"));
    ASSERT_TRUE(writer.SetParam(kTagLogLevel, ptInt, &number));
    ASSERT_TRUE(writer.SetParam(kTagDebug, ptFlag, &flag));
    ASSERT_TRUE(writer.SetParam(kTagReserved, ptText, ""));
    const std::string path = dir.Path("param.dat");
    ASSERT_TRUE(writer.SaveParams(path.c_str()));
    const std::string whole = ReadFileBytes(path);

    const std::string cut = dir.Path("cut.dat");
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        WriteFileBytes(cut, whole.substr(0, size));
        ParamMap read;
        std::string error;
        EXPECT_FALSE(ReadParamFile(cut.c_str(), read, error));
        EXPECT_NE(error, "");
    }
}

TEST(ParamFileRoundTrip, AFileThatCannotBeOpenedIsRefused) {
    TempDir dir;
    ParamMap read;
    std::string error;
    // A missing file and an empty path both fail to open, with the same reason.
    for (const std::string& path : {dir.Path("missing.dat"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ReadParamFile(path.c_str(), read, error));
        EXPECT_EQ(error, "cannot be opened");
    }
    EXPECT_FALSE(ReadParamFile(nullptr, read, error));
    EXPECT_EQ(error, "cannot be opened");
}
