#pragma once
// Helpers of the plant view tests: a real mosquitto on a free loopback port, child processes,
// a temporary folder, HTTP requests, waiting for a condition and a plain subscriber.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mqtt/mqtt_subscriber.h"

namespace tavoline::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A port of 127.0.0.1 that was free a moment ago.
int freePort();

// A child process; killed (SIGKILL) when still running at destruction.
class Child {
public:
    // `stdoutFile` receives its standard output and error.
    Child(std::vector<std::string> argv, const std::string& stdoutFile);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Sends the signal and waits; the exit status, or 128 + signal.
    int stop(int signal);
    bool running();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;
};

// /usr/sbin/mosquitto with persistence in its own folder, on a fixed port across restarts.
class Broker {
public:
    explicit Broker(int port = freePort(), bool startNow = true, bool persistent = true);
    ~Broker();
    void start();
    void stop();
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    static bool available();

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Child> process_;
};

// Polls `ok` every 20 ms until it holds or `limit` (a hang guard) passes.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(20));

struct HttpReply {
    int status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};
HttpReply httpGet(int port, const std::string& path, const std::map<std::string, std::string>& headers = {});

// The tavoline tool built beside the tests.
std::string tavolineCli();

// What a plain subscriber saw on some topics.
class Watcher {
public:
    Watcher(const std::string& url, const std::string& topic) {
        mqtt::SubscriberSettings s;
        s.url = url;
        s.topics = {topic};
        sub_ = std::make_unique<mqtt::MqttSubscriber>(s, [this](mqtt::MqttMessage&& m) {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(m));
        });
    }
    std::vector<mqtt::MqttMessage> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The payloads of the topics ending in `leaf`, in the order they came.
    std::vector<nlohmann::json> rows(const std::string& leaf) {
        std::vector<nlohmann::json> out;
        for (const mqtt::MqttMessage& m : seen())
            if (m.topic.size() > leaf.size() && m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0)
                out.push_back(nlohmann::json::parse(m.payload, nullptr, false));
        return out;
    }
    bool saw(const std::string& leaf) { return !rows(leaf).empty(); }

private:
    std::mutex mutex_;
    std::vector<mqtt::MqttMessage> seen_;
    std::unique_ptr<mqtt::MqttSubscriber> sub_;
};

}  // namespace tavoline::test
