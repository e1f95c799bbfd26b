#pragma once
// Fan-out of server-sent events: every open /api/events stream has its own queue. A stream that
// falls too far behind gets one "resync" event instead of the backlog, and reloads.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavoline::fleet {

class EventHub {
public:
    struct Stream {
        std::deque<std::string> queue;
        bool overflow = false;
    };
    explicit EventHub(std::size_t maxQueued = 20000) : maxQueued_(maxQueued) {}

    std::shared_ptr<Stream> open();
    void close(const std::shared_ptr<Stream>& s);
    void publish(const std::string& event, const std::string& data);
    // The text to send next (waits up to `wait`; a comment line when nothing came); nullopt once shut.
    std::optional<std::string> next(Stream& s, std::chrono::milliseconds wait);
    void shutdown();
    std::size_t streams() const;

private:
    std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool shut_ = false;
};

}  // namespace tavoline::fleet
