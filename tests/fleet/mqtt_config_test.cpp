// Broker URLs, the [mqtt] table, secret files and the token comparison.
#include <gtest/gtest.h>

#include <fstream>

#include "mqtt/mqtt_config.h"
#include "fleet_service.h"
#include "fleet_support.h"

namespace tavoline::test {
namespace {

using mqtt::parseBrokerUrl;

TEST(BrokerUrl, HostPortAndTls) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool tls;
    } cases[] = {{"mqtt://127.0.0.1:1884", "127.0.0.1", 1884, false},
                 {"mqtt://broker.plant", "broker.plant", 1883, false},
                 {"mqtts://broker.plant", "broker.plant", 8883, true},
                 {"mqtts://broker.plant:9999/", "broker.plant", 9999, true},
                 {"mqtt://[::1]:1885", "::1", 1885, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const mqtt::BrokerAddress a = parseBrokerUrl(c.url);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.tls, c.tls);
    }
}

TEST(BrokerUrl, RefusesWhatIsNoBroker) {
    for (const char* url : {"http://h:1", "mqtt://", "mqtt://h:", "mqtt://h:0", "mqtt://h:70000", "mqtt://h:12x",
                            "mqtt://user@h:1", "127.0.0.1:1883"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(parseBrokerUrl(url), std::invalid_argument);
    }
}

TEST(MqttConfig, OffWithoutTableAndReadWithIt) {
    TempDir d;
    std::ofstream(d.file("none.toml")) << "[plc]\nchannel = \"sim\"\n";
    EXPECT_FALSE(mqtt::loadMqttConfig(d.file("none.toml")).has_value());
    std::ofstream(d.file("p.toml")) << "[mqtt]\nurl = \"mqtts://b:8883\"\nca_file = \"ca.pem\"\nusername = \"u\"\n"
                                       "password_file = \"pw\"\nplant = \"north\"\nmachine_id = \"press-7\"\n";
    const auto c = mqtt::loadMqttConfig(d.file("p.toml"));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->url, "mqtts://b:8883");
    EXPECT_EQ(c->caFile, "ca.pem");
    EXPECT_EQ(c->username, "u");
    EXPECT_EQ(c->passwordFile, "pw");
    EXPECT_EQ(c->plant, "north");
    EXPECT_EQ(c->machineId, "press-7");
}

TEST(MqttConfig, RefusesUnusableTables) {
    TempDir d;
    const char* bodies[] = {
        "[mqtt]\nplant = \"p\"\nmachine_id = \"m\"\n",                                  // no url
        "[mqtt]\nurl = \"mqtt://b\"\nmachine_id = \"m\"\n",                              // no plant
        "[mqtt]\nurl = \"mqtt://b\"\nplant = \"p\"\nmachine_id = \"a/b\"\n",             // two topic levels
        "[mqtt]\nurl = \"mqtt://b\"\nplant = \"#\"\nmachine_id = \"m\"\n",               // wildcard
        "[mqtt]\nurl = \"tcp://b\"\nplant = \"p\"\nmachine_id = \"m\"\n",                // not MQTT
        "[mqtt]\nurl = \"mqtt://b\"\nplant = \"p\"\nmachine_id = \"m\"\npassword = \"s\"\n",  // the secret itself
        "[mqtt]\nurl = 5\nplant = \"p\"\nmachine_id = \"m\"\n",                          // not a string
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        std::ofstream(d.file("p.toml"), std::ios::trunc) << body;
        EXPECT_THROW(mqtt::loadMqttConfig(d.file("p.toml")), std::runtime_error);
    }
}

TEST(SecretFile, TrimmedContentAndNoContentInErrors) {
    TempDir d;
    std::ofstream(d.file("t")) << "  \t s3cr et\r\n\n";
    EXPECT_EQ(mqtt::readSecretFile(d.file("t")), "s3cr et");
    try {
        mqtt::readSecretFile(d.file("missing"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
}

TEST(Token, MatchesOnlyTheSameText) {
    EXPECT_TRUE(fleet::tokenMatches("abc", "abc"));
    for (const char* other : {"", "ab", "abcd", "abC", " abc"}) EXPECT_FALSE(fleet::tokenMatches(other, "abc")) << other;
    EXPECT_FALSE(fleet::tokenMatches("", ""));  // an empty token never opens anything
}

}  // namespace
}  // namespace tavoline::test
