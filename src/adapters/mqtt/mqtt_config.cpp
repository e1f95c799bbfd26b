#include "mqtt/mqtt_config.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <toml++/toml.h>

namespace tavoline::mqtt {

BrokerAddress parseBrokerUrl(const std::string& url) {
    BrokerAddress a;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        a.tls = true;
        a.port = 8883;
    } else {
        throw std::invalid_argument("broker URL '" + url + "' must start with mqtt:// or mqtts://");
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // "[v6]:port", "host:port" or a bare host.
    std::string host = rest;
    std::string port;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) throw std::invalid_argument("broker URL '" + url + "' has no valid host");
        host = rest.substr(0, close + 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') throw std::invalid_argument("broker URL '" + url + "' has no valid port");
            port = rest.substr(close + 2);
            hasPort = true;
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        hasPort = true;
    }
    if (hasPort) {
        std::size_t used = 0;
        int p = -1;
        try {
            p = std::stoi(port, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (port.empty() || used != port.size() || p <= 0 || p > 65535)
            throw std::invalid_argument("broker URL '" + url + "' has no valid port");
        a.port = p;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of("/@?# ") != std::string::npos)
        throw std::invalid_argument("broker URL '" + url + "' has no valid host");
    a.host = host;
    return a;
}

bool isTopicLevel(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<MqttConfig> loadMqttConfig(const std::string& path) {
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        std::ostringstream m;
        m << path << ":" << e.source().begin.line << ":" << e.source().begin.column << ": " << e.description();
        throw std::runtime_error(m.str());
    }
    const toml::table* m = t["mqtt"].as_table();
    if (!m) return std::nullopt;
    const auto text = [&](const char* key, bool required) {
        const toml::node* n = m->get(key);
        if (!n) {
            if (required) throw std::runtime_error(path + ": [mqtt] needs '" + key + "'");
            return std::string();
        }
        const auto* s = n->as_string();
        if (!s) throw std::runtime_error(path + ": [mqtt] '" + key + "' must be a string");
        return s->get();
    };
    if (m->get("password")) throw std::runtime_error(path + ": [mqtt] takes 'password_file', never the password itself");
    MqttConfig c;
    c.url = text("url", true);
    c.caFile = text("ca_file", false);
    c.username = text("username", false);
    c.passwordFile = text("password_file", false);
    c.plant = text("plant", true);
    c.machineId = text("machine_id", true);
    try {
        (void)parseBrokerUrl(c.url);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(path + ": [mqtt] " + e.what());
    }
    if (!isTopicLevel(c.plant)) throw std::runtime_error(path + ": [mqtt] 'plant' must be one topic level");
    if (!isTopicLevel(c.machineId)) throw std::runtime_error(path + ": [mqtt] 'machine_id' must be one topic level");
    return c;
}

std::string readSecretFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the secret file '" + path + "'");
    std::ostringstream s;
    s << in.rdbuf();
    std::string v = s.str();
    const char* ws = " \t\r\n\f\v";
    const std::size_t b = v.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const std::size_t e = v.find_last_not_of(ws);
    return v.substr(b, e - b + 1);
}


}  // namespace tavoline::mqtt
