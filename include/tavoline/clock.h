#pragma once
// The run's clock: the wall clock on a panel, a simulated clock in a scenario run that advances one
// second per tick. Every time the product records is taken from it, in UTC.
#include <chrono>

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

}  // namespace tavoline::platform
