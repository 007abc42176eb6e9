#include "RecordMapping.h"

#include <cstring>
#include <iterator>

namespace {

int32_t CodeOf(const char* text, const char* const* names, size_t count) {
    if (!text)
        return 0;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(text, names[i]) == 0)
            return static_cast<int32_t>(i + 1);
    return 0;
}

} // namespace

int32_t RecurrenceTypeCode(const char* text) {
    static const char* const kNames[] = {"RecursDaily",    "RecursEveryWeekday", "RecursWeekly",
                                         "RecursMonthly",  "RecursMonthlyNth",   "RecursYearly",
                                         "RecursYearlyNth"};
    return CodeOf(text, kNames, std::size(kNames));
}

int32_t RecurrenceInstanceCode(const char* text) {
    static const char* const kNames[] = {"First", "Second", "Third", "Fourth", "Last"};
    return CodeOf(text, kNames, std::size(kNames));
}

int32_t RecurrenceMonthCode(const char* text) {
    static const char* const kNames[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    return CodeOf(text, kNames, std::size(kNames));
}
