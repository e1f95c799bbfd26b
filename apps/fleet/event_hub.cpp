#include "event_hub.h"

#include <algorithm>

namespace tavoline::fleet {

std::shared_ptr<EventHub::Stream> EventHub::open() {
    auto s = std::make_shared<Stream>();
    // The retry hint and a first line let the browser report the stream open at once.
    s->queue.push_back("retry: 2000\n: open\n\n");
    std::lock_guard lock(mutex_);
    streams_.push_back(s);
    return s;
}

void EventHub::close(const std::shared_ptr<Stream>& s) {
    std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), s), streams_.end());
}

void EventHub::publish(const std::string& event, const std::string& data) {
    // `data` is one line of JSON, so it needs no splitting into several data: lines.
    const std::string text = "event: " + event + "\ndata: " + data + "\n\n";
    std::lock_guard lock(mutex_);
    for (const auto& s : streams_) {
        if (s->overflow) continue;
        if (s->queue.size() >= maxQueued_) {
            s->queue.clear();
            s->overflow = true;
            continue;
        }
        s->queue.push_back(text);
    }
    cv_.notify_all();
}

std::optional<std::string> EventHub::next(Stream& s, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return shut_ || s.overflow || !s.queue.empty(); });
    if (shut_) return std::nullopt;
    if (s.overflow) {
        s.overflow = false;
        return std::string("event: resync\ndata: {}\n\n");
    }
    if (s.queue.empty()) return std::string(": keep-alive\n\n");
    std::string out;
    while (!s.queue.empty() && out.size() < 256 * 1024) {
        out += s.queue.front();
        s.queue.pop_front();
    }
    return out;
}

void EventHub::shutdown() {
    std::lock_guard lock(mutex_);
    shut_ = true;
    cv_.notify_all();
}

std::size_t EventHub::streams() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

}  // namespace tavoline::fleet
