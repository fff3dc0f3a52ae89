// A station named by a URL, as --station and Open Station take it.

#include "station/StationUrl.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* name;
    const char* text;
    const char* station; // nullptr: not valid
};

class StationUrlText : public testing::TestWithParam<UrlCase> {};

TEST_P(StationUrlText, NamesBrokerAndStation) {
    std::string why;
    const auto url = parseStationUrl(GetParam().text, &why);
    ASSERT_EQ(url.has_value(), GetParam().station != nullptr) << why;
    if (url) {
        EXPECT_EQ(url->station, GetParam().station);
    }
}

// Each case's name becomes the end of its test's name, so it has to be unique here and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Urls, StationUrlText,
    testing::Values(UrlCase{"plain", "mqtt://broker/lab1-ttyUSB0", "lab1-ttyUSB0"},
                    UrlCase{"user_and_port", "mqtts://viewer@[::1]:8883/lab1", "lab1"},
                    UrlCase{"no_station", "mqtt://broker", nullptr},
                    UrlCase{"empty_station", "mqtt://broker/", nullptr},
                    UrlCase{"station_with_slash", "mqtt://broker/a/b", nullptr},
                    UrlCase{"wildcard", "mqtt://broker/+", nullptr},
                    UrlCase{"password", "mqtt://u:p@broker/lab1", nullptr},
                    UrlCase{"bad_scheme", "http://broker/lab1", nullptr}),
    [](const testing::TestParamInfo<UrlCase>& i) { return i.param.name; });

} // namespace
