#include "wire/MqttUrl.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct UrlCase {
    const char* name;
    const char* text;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* canonical;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class GoodUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(GoodUrl, IsParsed) {
    const UrlCase& c = GetParam();
    std::string error;
    const std::optional<MqttUrl> url = parseMqttUrl(c.text, &error);
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->tls, c.tls);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->toString(), c.canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodUrl,
    testing::Values(UrlCase{"PlainGetsPort1883", "mqtt://broker", false, "", "broker", 1883,
                            "mqtt://broker:1883"},
                    UrlCase{"TlsGetsPort8883", "mqtts://broker.lab.example", true, "",
                            "broker.lab.example", 8883, "mqtts://broker.lab.example:8883"},
                    UrlCase{"UserAndPort", "mqtt://ann@10.0.0.5:1884", false, "ann", "10.0.0.5",
                            1884, "mqtt://ann@10.0.0.5:1884"},
                    UrlCase{"Ipv6InBrackets", "mqtts://[::1]:8884", true, "", "::1", 8884,
                            "mqtts://[::1]:8884"},
                    UrlCase{"TrailingSlash", "mqtt://h/", false, "", "h", 1883, "mqtt://h:1883"},
                    UrlCase{"HighestPort", "mqtt://h:65535", false, "", "h", 65535,
                            "mqtt://h:65535"}),
    [](const testing::TestParamInfo<UrlCase>& p) { return std::string(p.param.name); });

struct BadUrlCase {
    const char* name;
    const char* text;
    const char* reason; // part of the error
};

void PrintTo(const BadUrlCase& c, std::ostream* os) {
    *os << c.name;
}

class BadUrl : public testing::TestWithParam<BadUrlCase> {};

TEST_P(BadUrl, IsRefusedWithItsReason) {
    const BadUrlCase& c = GetParam();
    std::string error;
    EXPECT_FALSE(parseMqttUrl(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUrl,
    testing::Values(BadUrlCase{"OtherScheme", "http://broker", "mqtt:// or mqtts://"},
                    BadUrlCase{"NoScheme", "broker:1883", "mqtt:// or mqtts://"},
                    BadUrlCase{"PasswordInIt", "mqtt://ann:secret@broker", "NIVREC_MQTT_PASSWORD"},
                    BadUrlCase{"EmptyUser", "mqtt://@broker", "user name"},
                    BadUrlCase{"NoHost", "mqtt://:1883", "no host"},
                    BadUrlCase{"Nothing", "mqtt://", "no host"},
                    BadUrlCase{"HostWithSpace", "mqtt://bro ker", "not a host"},
                    BadUrlCase{"PortZero", "mqtt://h:0", "1 to 65535"},
                    BadUrlCase{"PortTooHigh", "mqtt://h:65536", "1 to 65535"},
                    BadUrlCase{"PortNotANumber", "mqtt://h:port", "1 to 65535"},
                    BadUrlCase{"EmptyPort", "mqtt://h:", "empty"},
                    BadUrlCase{"Path", "mqtt://h/nivrec", "path"},
                    BadUrlCase{"Query", "mqtt://h?x=1", "path"},
                    BadUrlCase{"UnclosedBracket", "mqtt://[::1", "']'"},
                    BadUrlCase{"NotIpv6InBrackets", "mqtt://[host]", "IPv6"}),
    [](const testing::TestParamInfo<BadUrlCase>& p) { return std::string(p.param.name); });

} // namespace
