#pragma once
// The run's clock: the wall clock on a panel, a simulated clock in a scenario run that advances one
// second per tick. Every time the product records is taken from it, in UTC.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavoline::platform {

class Clock {
public:
    using time_point = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
};

class WallClock final : public Clock {
public:
    time_point now() const override { return std::chrono::system_clock::now(); }
};

// Starts at a given time and moves only when told.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(time_point start) : now_(start) {}
    time_point now() const override { return now_; }
    void advance(std::chrono::seconds s) { now_ += s; }

private:
    time_point now_;
};

// The one form of every recorded time: UTC "YYYY-MM-DDTHH:MM:SSZ", whole seconds.
std::string isoTime(std::int64_t unixSeconds);
std::string isoTime(Clock::time_point t);
// Reads "YYYY-MM-DDTHH:MM:SSZ" (also with "+00:00" or without a zone, taken as UTC, and a bare
// date as its midnight) as seconds since 1970; empty when it is not such a time.
std::optional<std::int64_t> parseIsoTime(const std::string& s);

}  // namespace tavoline::platform
