#include "forecast/forecast.h"

#include <algorithm>
#include <cmath>

namespace tavoline::forecast {

std::optional<double> ratePerHour(std::span<const Sample> samples, std::int64_t now, const RateSettings& s) {
    const std::int64_t from = now - s.window;
    double advance = 0;
    std::int64_t covered = 0;
    std::optional<std::int64_t> lastAdvance;  // end of the newest interval in which it moved
    std::int64_t advances = 0;
    std::optional<std::int64_t> first, newest;
    const Sample* prev = nullptr;
    for (const Sample& x : samples) {
        if (x.time < from || x.time > now) continue;
        if (!first) first = x.time;
        newest = x.time;
        if (prev && x.time > prev->time) {
            const double d = x.value - prev->value;
            if (d >= 0) {
                advance += d;
                covered += x.time - prev->time;
                if (d > 0) {
                    lastAdvance = x.time;
                    ++advances;
                }
            }
        }
        prev = &x;
    }
    if (covered < s.minCoverage) return std::nullopt;
    // Standing for a while: whatever it did before, it does not advance now. A counter that moves
    // in rare steps stands only after three of its usual gaps.
    const std::int64_t standingSince = lastAdvance.value_or(*first);
    const std::int64_t usualGap = advances > 0 ? (standingSince - *first) / advances : 0;
    if (*newest - standingSince >= std::max(s.stoppedAfter, 3 * usualGap)) return 0.0;
    return advance * 3600.0 / static_cast<double>(covered);
}

std::optional<std::int64_t> dueAt(std::int64_t now, double remaining, std::optional<double> rate) {
    if (!rate || !(*rate > 0) || !std::isfinite(remaining)) return std::nullopt;
    const double seconds = remaining / *rate * 3600.0;
    // Far beyond any planning horizon (and beyond what a time can hold): no date.
    if (std::fabs(seconds) > 1e11) return std::nullopt;
    return now + static_cast<std::int64_t>(std::llround(seconds));
}

const char* stateName(State s) {
    switch (s) {
        case State::not_due: return "not_due";
        case State::due_soon: return "due_soon";
        case State::due: return "due";
        case State::none: break;
    }
    return "none";
}

State itemState(bool configured, double remaining, double interval, std::optional<double> rate, const Thresholds& t) {
    if (!configured) return State::none;
    if (remaining <= 0) return State::due;
    if (remaining <= interval * t.warnPercent / 100.0) return State::due_soon;
    if (rate && *rate > 0 && remaining / *rate <= t.warnHours) return State::due_soon;
    return State::not_due;
}

std::vector<StateTracker::Change> StateTracker::changes(const std::array<State, 30>& now) const {
    std::vector<Change> out;
    for (int i = 1; i <= 30; ++i) {
        const std::optional<State>& was = states_[static_cast<std::size_t>(i - 1)];
        const State is = now[static_cast<std::size_t>(i - 1)];
        if (was && *was != State::none && is != State::none && *was != is) out.push_back({i, *was, is});
    }
    return out;
}

void StateTracker::apply(const std::array<State, 30>& now) {
    for (std::size_t i = 0; i < 30; ++i) states_[i] = now[i];
}

}  // namespace tavoline::forecast
