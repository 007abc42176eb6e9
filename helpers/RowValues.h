// What a row the record mappings read (RecordMapping.h) derives from its own
// texts and numbers: a text into a character array, a number clamped to 32
// bits and the ISO-8601 dates. A row type derives from RowValues<itself>,
// brings its Text in with a using-declaration, and has Text(column) and
// Int(column); it may define any of these itself instead.
#pragma once

#include "CxText.h"
#include "IsoDate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

template <class Row> class RowValues {
public:
    template <size_t N> void Text(const char* column, char (&dst)[N]) {
        CopyText(dst, N, Self().Text(column));
    }
    // Clamped to the int32 range.
    int32_t Int32(const char* column) {
        return static_cast<int32_t>(std::clamp<int64_t>(Self().Int(column), INT32_MIN, INT32_MAX));
    }
    // An ISO-8601 text as an automation date in UTC; 0 for none or a malformed text.
    double Date(const char* column) {
        double date = 0;
        IsoToAutomationDate(Self().Text(column), &date);
        return date;
    }
    // The same in the local time zone (a date without a time stays that date).
    double LocalDate(const char* column) {
        double date = 0;
        IsoToLocalAutomationDate(Self().Text(column), &date);
        return date;
    }

protected:
    // A number with a fraction cut toward zero and kept to the int64 range; 0
    // for one that is not finite.
    static int64_t Whole(double d) {
        if (!std::isfinite(d))
            return 0;
        d = std::trunc(d);
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return static_cast<int64_t>(d);
    }

private:
    Row& Self() { return static_cast<Row&>(*this); }
};
