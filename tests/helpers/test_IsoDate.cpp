// Dates as the CRM's API writes them, read into automation dates and written
// back.
#include "IsoDate.h"
#include "TestSupport.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

// 2024-05-31 as an automation day.
constexpr double kMay31 = 45443;

// Turns hours into the fraction of a day that an automation date uses: Hours(14.5) is
// 0.6041666..., the 14:30 part of each moment below.
double Hours(double h) {
    return h / 24.0;
}

} // namespace

// Each offset is taken off to reach UTC: 16:30+02:00 and 09:30-05 both become 14:30Z, 23:30-01:00
// moves to June 1 at 00:30, and 00:15+0030 falls back to May 30 at 23:45.
TEST(IsoDateTest, DatesAndMomentsBecomeAutomationDatesInUtc) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"1899-12-30", 0},
        {"1970-01-01", 25569},
        {"2024-05-31", kMay31},
        {"2024-02-29", 45351},
        {"2000-02-29", 36585},
        {"0100-01-01", -657434},
        {"2024-05-31T14:30:00.000+0000", kMay31 + Hours(14.5)},
        {"2024-05-31T14:30:00Z", kMay31 + Hours(14.5)},
        {"2024-05-31 14:30", kMay31 + Hours(14.5)},
        {"2024-05-31T16:30:00+02:00", kMay31 + Hours(14.5)},
        {"2024-05-31T09:30:00-05", kMay31 + Hours(14.5)},
        {"2024-05-31T23:30:00-01:00", kMay31 + 1 + Hours(0.5)},
        {"2024-05-31T00:15:00+0030", kMay31 - 1 + Hours(23.75)},
        // Fractions round to the nearest second.
        {"2024-05-31T14:29:59.5Z", kMay31 + Hours(14.5)},
        {"2024-05-31T14:29:59.4999Z", kMay31 + (14 * 3600 + 29 * 60 + 59) / 86400.0},
        // Before day 0 the time of day counts away from zero.
        {"1899-12-29T06:00:00Z", -1.25},
    };
    for (const Case& c : cases) {
        // out starts at 99, so a parse that returned true without writing its result would fail
        // the next check.
        double out = 99;
        EXPECT_TRUE(IsoToAutomationDate(c.text, &out)) << c.text;
        EXPECT_NEAR(out, c.expected, 1e-9) << c.text;
    }
}

TEST(IsoDateTest, MalformedTextsAreNoDate) {
    // Each text breaks one rule: a one-digit month, a slash, a leading space, trailing text, month
    // 13 or 0, April 31, February 29 in 2023 and in 1900, a year below 100, a dangling T or
    // fraction point, hour 24, minute or second 60, a one-digit offset, and an offset of 24 hours
    // or 60 minutes.
    const char* bad[] = {nullptr,
                         "",
                         "2024-5-31",
                         "2024/05/31",
                         " 2024-05-31",
                         "2024-05-31x",
                         "2024-13-01",
                         "2024-00-10",
                         "2024-04-31",
                         "2023-02-29",
                         "1900-02-29",
                         "0099-12-31",
                         "2024-05-31T",
                         "2024-05-31T24:00:00",
                         "2024-05-31T12:60",
                         "2024-05-31T12:00:60",
                         "2024-05-31T12:00:00.",
                         "2024-05-31T12:00:00+2",
                         "2024-05-31T12:00:00+24:00",
                         "2024-05-31T12:00:00+01:60",
                         "2024-05-31T12:00:00Z junk"};
    for (const char* text : bad) {
        double out = 99;
        EXPECT_FALSE(IsoToAutomationDate(text, &out)) << (text ? text : "(null)");
        // A refused text sets out to 0 rather than leaving the 99 it held.
        EXPECT_EQ(out, 0) << (text ? text : "(null)");
    }
}

TEST(IsoDateTest, LocalDatesShowTheWallClockTimeOfTheZone) {
    {
        testsupport::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // tzset makes the C library reread TZ before the conversions below.
        tzset();
        double out = 0;
        // The zone string gives UTC+2 in summer and UTC+1 in winter, so 12:00Z on May 31 shows as
        // 14:00, and 23:30Z on January 15 shows as 00:30 on January 16, day 45307.
        EXPECT_TRUE(IsoToLocalAutomationDate("2024-05-31T12:00:00Z", &out));
        EXPECT_NEAR(out, kMay31 + Hours(14), 1e-9); // summer time
        EXPECT_TRUE(IsoToLocalAutomationDate("2024-01-15T23:30:00.000+0000", &out));
        EXPECT_NEAR(out, 45307 + Hours(0.5), 1e-9); // the next day in winter time
        // A date alone is the date itself, in any zone.
        EXPECT_TRUE(IsoToLocalAutomationDate("2024-05-31", &out));
        EXPECT_EQ(out, kMay31);
        EXPECT_FALSE(IsoToLocalAutomationDate("2024-05-31T25:00:00Z", &out));
        EXPECT_EQ(out, 0);
    }
    // Rereads TZ after zone has left its scope, so the library's zone follows the environment as
    // it stands then.
    tzset();
}

// 1717165800 is 19874 days (May 31, 2024) times 86400, plus 52200 seconds, that is 14:30; negative
// seconds count back before 1970, so -1 is the last second of 1969.
TEST(IsoDateTest, SecondsAreWrittenAsTheApiWritesThem) {
    struct Case {
        int64_t seconds;
        const char* dateTime;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000+0000"},
        {1717165800, "2024-05-31T14:30:00.000+0000"},
        {-1, "1969-12-31T23:59:59.000+0000"},
        {-25569LL * 86400, "1899-12-30T00:00:00.000+0000"},
        {253402300799LL, "9999-12-31T23:59:59.000+0000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatIsoDateTime(c.seconds), c.dateTime) << c.seconds;
        // The date alone is expected to be the first ten characters of the date-time.
        EXPECT_EQ(FormatIsoDate(c.seconds), std::string(c.dateTime, 10)) << c.seconds;
    }
}

// Adding 25569 turns these days into automation days: 1899-12-30 is -25569, which is automation
// day 0, and the 19874 of May 31, 2024 gives kMay31, 45443.
TEST(IsoDateTest, DaysFromCivilCountsFrom1970) {
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(DaysFromCivil(2024, 2, 29), 19782);
    EXPECT_EQ(DaysFromCivil(1899, 12, 30), -25569);
    EXPECT_EQ(DaysFromCivil(1, 1, 1), -719162);
}
