#include "reception/ArrivalTime.h"
#include "store/RecordList.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct LocalCase {
    const char* name;
    const char* tz;
    std::int64_t utcMs;
    const char* expected;
};

class LocalTime : public testing::TestWithParam<LocalCase> {};

// Rows use different seconds: a conversion is reused for records of the same second.
TEST_P(LocalTime, FormatsInTheLocalZone) {
    const LocalCase& c = GetParam();
    const TimeZoneScope zone(c.tz);
    std::string out = "x";
    appendLocalTime(c.utcMs, out);
    EXPECT_EQ(out, std::string("x") + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTime,
    testing::Values(
        LocalCase{"Epoch", "UTC0", 0, "1970-01-01 00:00:00.000"},
        LocalCase{"Milliseconds", "UTC0", 1797413400123, "2026-12-16 09:30:00.123"},
        LocalCase{"LastMillisecondOfASecond", "UTC0", 1797413401999, "2026-12-16 09:30:01.999"},
        LocalCase{"AheadOfUtc", "XST-5:30", 1797413402005, "2026-12-16 15:00:02.005"},
        LocalCase{"BehindUtcAcrossMidnight", "YST5", 1797388803010, "2026-12-15 21:40:03.010"},
        LocalCase{"LeapDay", "UTC0", 1709164804500, "2024-02-29 00:00:04.500"},
        LocalCase{"BeforeTheEpoch", "UTC0", -1, "1969-12-31 23:59:59.999"}),
    [](const testing::TestParamInfo<LocalCase>& p) { return std::string(p.param.name); });

TEST(ArrivalTimes, TravelWithTheirRecordsAndShowBeforeTheLineWhenAsked) {
    const TimeZoneScope zone("UTC0");
    RecordStore store;
    RecordList list(store);
    EXPECT_FALSE(list.setArrivalTimesShown(true)); // no records: nothing shown changes
    list.setArrivalTimesShown(false);
    store.append("06/10/31/07, 1234.567, 12.3456, 45.3015", 1797413410123);
    store.append("06/10/31/08, 1, 2, 3", 1797413411000);
    EXPECT_EQ(store.arrivalTime(0), 1797413410123);
    EXPECT_EQ(store.arrivalTime(1), 1797413411000);

    std::string line;
    list.appendShownLine(0, line);
    EXPECT_EQ(line, "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(list.shownPrefixLength(), 0u);

    EXPECT_TRUE(list.setArrivalTimesShown(true)); // a save would now hold other text
    line.clear();
    list.appendShownLine(0, line);
    EXPECT_EQ(line, "2026-12-16 09:30:10.123, 1234.567, 12.3456, 45.3015");
    EXPECT_EQ(list.shownPrefixLength(), line.size() - list.visibleLine(0).size());
    list.setFullLines(true);
    std::string file;
    list.writeShown([&](const char* p, std::size_t n) {
        file.append(p, n);
        return true;
    });
    EXPECT_EQ(file, "2026-12-16 09:30:10.123, 06/10/31/07, 1234.567, 12.3456, 45.3015\r\n"
                    "2026-12-16 09:30:11.000, 06/10/31/08, 1, 2, 3\r\n");
}

} // namespace
