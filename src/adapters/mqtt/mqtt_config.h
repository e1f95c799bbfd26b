#pragma once
// Broker settings of a machine: project.toml [mqtt], the broker URL and the secret files.
#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace tavoline::mqtt {

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); throws std::invalid_argument otherwise.
BrokerAddress parseBrokerUrl(const std::string& url);

struct MqttConfig {
    std::string url;
    std::string caFile;
    std::string username;
    std::string passwordFile;
    std::string plant;
    std::string machineId;
};

// The [mqtt] table of a project.toml, or nullopt when the file has none (publishing is off).
// Throws std::runtime_error naming the file and the key for a table that cannot be used.
std::optional<MqttConfig> loadMqttConfig(const std::string& projectTomlPath);

// The content of a secret file with surrounding whitespace removed. Throws std::runtime_error naming
// the file (never its content) when it cannot be read.
std::string readSecretFile(const std::string& path);

// A plant or machine id is one topic level: not empty, no '/', '+', '#' or control characters.
bool isTopicLevel(const std::string& s);

// Payload times take the one recorded-time form.
using platform::isoTime;

}  // namespace tavoline::mqtt
