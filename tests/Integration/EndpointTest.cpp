/*
 * Checks which URLs platform::isAllowedEndpoint accepts: https with a host, and plain http only
 * when that host is the local machine. Each table row becomes a test of its own.
 */
#include "Platform/Integration/Endpoint.h"

#include <gtest/gtest.h>

namespace {

struct EndpointCase {
    const char* name;
    const char* url;
    bool allowed;
};

class EndpointRule : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointRule, AllowsHttpsAndLoopbackOnly) {
    EXPECT_EQ(platform::isAllowedEndpoint(QUrl(QString::fromUtf8(GetParam().url))), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, EndpointRule,
    ::testing::Values(EndpointCase{"Https", "https://events.example.com/collect", true},
                      EndpointCase{"PlainHttp", "http://events.example.com/collect", false},
                      EndpointCase{"LoopbackV4", "http://127.0.0.1:8080/x", true},
                      EndpointCase{"LoopbackV4Range", "http://127.4.5.6/x", true},
                      EndpointCase{"LoopbackV6", "http://[::1]:9000/x", true},
                      EndpointCase{"Localhost", "http://localhost:9000/x", true},
                      EndpointCase{"LookalikeHost", "http://127.0.0.1.example.com/x", false},
                      EndpointCase{"Ftp", "ftp://127.0.0.1/x", false},
                      EndpointCase{"File", "file:///tmp/x", false},
                      EndpointCase{"NoHost", "https:///x", false}, EndpointCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
