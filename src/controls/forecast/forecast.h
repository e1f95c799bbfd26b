#pragma once
// The due forecast and the item states, as plain arithmetic on counter samples and the items'
// remaining values: no clock, no database. Times are seconds since 1970-01-01 UTC.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavoline::forecast {

// One reading of a group counter, in the units the items of that group are counted in.
struct Sample {
    std::int64_t time = 0;
    double value = 0;
};

struct RateSettings {
    // The rate is the counter's advance over this much of the most recent clock time.
    std::int64_t window = 24 * 3600;
    // Less sample coverage than this: the rate is unknown.
    std::int64_t minCoverage = 5 * 60;
    // No advance for this long before the newest sample (or for three times the usual time
    // between its advances, if that is longer): the counter stands, the rate is 0.
    std::int64_t stoppedAfter = 15 * 60;
};

// Counter units per hour of clock time from samples in ascending time order, as of `now`; empty
// while unknown. A step down between two samples is a counter reset by the PLC: that interval
// counts neither its advance nor its time, so a reset neither lowers nor raises the rate.
std::optional<double> ratePerHour(std::span<const Sample> samples, std::int64_t now, const RateSettings& s = {});

// When the remaining value is used up at that rate; empty while the rate is unknown or zero.
// An item already due gets the time at which it became due at that rate.
std::optional<std::int64_t> dueAt(std::int64_t now, double remaining, std::optional<double> ratePerHour);

enum class State { none, not_due, due_soon, due };
const char* stateName(State s);  // "none", "not_due", "due_soon", "due"

struct Thresholds {
    double warnPercent = 10;  // remaining at or below this share of the interval: due soon
    double warnHours = 24;    // due within this many hours (once a rate is known): due soon
};

// The state of one item; an item not configured has none.
State itemState(bool configured, double remaining, double interval, std::optional<double> ratePerHour,
                const Thresholds& t = {});

// The last known state of each item 1..30, and the changes a new evaluation makes. An item seen
// for the first time, or changing from or to none, only sets its state: a change is an item
// going from one of not_due, due_soon, due to another.
class StateTracker {
public:
    struct Change {
        int item;
        State from, to;
    };
    std::optional<State> known(int item) const { return states_.at(static_cast<std::size_t>(item - 1)); }
    void set(int item, State s) { states_.at(static_cast<std::size_t>(item - 1)) = s; }
    // Compares without storing; apply() stores.
    std::vector<Change> changes(const std::array<State, 30>& now) const;
    void apply(const std::array<State, 30>& now);

private:
    std::array<std::optional<State>, 30> states_{};
};

}  // namespace tavoline::forecast
