// The rate, due date and state arithmetic on plain samples: no clock, no database.
#include <gtest/gtest.h>

#include <functional>

#include "forecast/forecast.h"

namespace tavoline::forecast {
namespace {

// Minute samples from t0 for `minutes` minutes; value(t) gives the counter at t.
std::vector<Sample> minutes(std::int64_t t0, int count, const std::function<double(std::int64_t)>& value) {
    std::vector<Sample> out;
    for (int m = 0; m < count; ++m) out.push_back({t0 + m * 60, value(t0 + m * 60)});
    return out;
}

constexpr std::int64_t kT0 = 1798761600;  // 2027-01-01T00:00:00Z

TEST(Rate, SteadyCounterGivesItsRate) {
    const auto s = minutes(kT0, 120, [](std::int64_t t) { return 5000 + (t - kT0) * 0.25; });  // 900 per hour
    EXPECT_DOUBLE_EQ(*ratePerHour(s, s.back().time), 900);
}

TEST(Rate, UnknownUntilTheSamplesCoverEnoughTime) {
    const auto s = minutes(kT0, 5, [](std::int64_t t) { return static_cast<double>(t - kT0); });
    EXPECT_FALSE(ratePerHour(s, s.back().time)) << "4 minutes covered";
    EXPECT_FALSE(ratePerHour(std::vector<Sample>{}, kT0));
    const auto six = minutes(kT0, 6, [](std::int64_t t) { return static_cast<double>(t - kT0); });
    EXPECT_DOUBLE_EQ(*ratePerHour(six, six.back().time), 3600);
}

TEST(Rate, ACounterResetByThePlcCountsNeitherItsStepNorItsTime) {
    // 600 per hour, set back to 0 at minute 60, then on at the same rate.
    const auto s = minutes(kT0, 120, [](std::int64_t t) {
        const std::int64_t m = (t - kT0) / 60;
        return m < 60 ? 100000 + m * 10.0 : (m - 60) * 10.0;
    });
    EXPECT_DOUBLE_EQ(*ratePerHour(s, s.back().time), 600);
}

TEST(Rate, AStandingCounterHasRateZeroAfterAQuarterOfAnHour) {
    const struct {
        int standingMinutes;
        bool zero;
    } cases[] = {{0, false}, {14, false}, {15, true}, {600, true}};
    for (const auto& c : cases) {
        const int run = 120;
        const auto s = minutes(kT0, run + c.standingMinutes, [&](std::int64_t t) {
            return static_cast<double>(std::min<std::int64_t>((t - kT0) / 60, run - 1) * 10);
        });
        const auto r = ratePerHour(s, s.back().time);
        ASSERT_TRUE(r) << c.standingMinutes;
        if (c.zero)
            EXPECT_EQ(*r, 0) << c.standingMinutes;
        else
            EXPECT_GT(*r, 0) << c.standingMinutes;
    }
}

TEST(Rate, ACounterMovingInRareStepsStandsOnlyAfterThreeOfItsGaps) {
    // One unit every 20 minutes for 6 hours (3 per hour).
    const auto steps = [](std::int64_t t) { return static_cast<double>((t - kT0) / 1200); };
    const auto s = minutes(kT0, 6 * 60 + 1, steps);  // the last sample is on a step
    auto later = s;
    for (int m = 1; m <= 61; ++m) later.push_back({s.back().time + m * 60, s.back().value});
    const auto at = [&](int standing) {
        return *ratePerHour(std::span(later).first(s.size() + static_cast<std::size_t>(standing)), s.back().time + standing * 60);
    };
    EXPECT_NEAR(at(0), 3, 1e-9);
    EXPECT_GT(at(20), 0) << "20 minutes without a step is its usual gap";
    EXPECT_GT(at(59), 0);
    EXPECT_EQ(at(60), 0) << "three gaps";
}

TEST(Rate, AfterAStopTheRateIsTheAdvanceOverTheWindowsClockTime) {
    // A day at 600 per hour, a day standing, then one hour at 600 per hour again: the last 24 h
    // hold one hour of running, so the rate is 600 / 24, neither the running rate nor zero.
    const auto s = minutes(kT0, 2 * 1440 + 61, [](std::int64_t t) {
        const std::int64_t m = (t - kT0) / 60;
        return 10.0 * static_cast<double>(std::min<std::int64_t>(m, 1440) + std::max<std::int64_t>(m - 2880, 0));
    });
    EXPECT_NEAR(*ratePerHour(s, s.back().time), 25, 1e-9);
}

TEST(Rate, SamplesOutsideTheWindowOrAfterNowAreIgnored) {
    auto s = minutes(kT0, 60, [](std::int64_t t) { return (t - kT0) * 1.0; });  // 3600/h, old
    const auto recent = minutes(kT0 + 3 * 86400, 60, [](std::int64_t t) { return 1e6 + (t - kT0 - 3 * 86400) * 0.5; });
    s.insert(s.end(), recent.begin(), recent.end());
    EXPECT_DOUBLE_EQ(*ratePerHour(s, s.back().time), 1800);
    EXPECT_DOUBLE_EQ(*ratePerHour(s, kT0 + 59 * 60), 3600) << "as of an earlier time";
}

TEST(DueAt, RemainingOverRate) {
    EXPECT_EQ(dueAt(kT0, 900, 900.0), kT0 + 3600);
    EXPECT_EQ(dueAt(kT0, -450, 900.0), kT0 - 1800) << "already due: when it became due";
    EXPECT_FALSE(dueAt(kT0, 900, std::nullopt));
    EXPECT_FALSE(dueAt(kT0, 900, 0.0));
    EXPECT_FALSE(dueAt(kT0, 1e300, 1e-300)) << "beyond any date";
}

TEST(State, Thresholds) {
    const Thresholds t{10, 24};
    const struct {
        bool configured;
        double remaining, interval;
        std::optional<double> rate;
        State expected;
    } cases[] = {
        {false, -5, 100, 1.0, State::none},
        {true, 0, 100, std::nullopt, State::due},
        {true, -1, 100, std::nullopt, State::due},
        {true, 10, 100, std::nullopt, State::due_soon},       // 10 % of the interval
        {true, 11, 100, std::nullopt, State::not_due},
        {true, 240, 1000, 10.0, State::due_soon},             // due in exactly 24 h
        {true, 241, 1000, 10.0, State::not_due},
        {true, 241, 1000, 0.0, State::not_due},               // standing: no due date
        {true, 5000, 100000, std::nullopt, State::due_soon},  // 5 %, no rate needed
    };
    for (const auto& c : cases)
        EXPECT_EQ(itemState(c.configured, c.remaining, c.interval, c.rate, t), c.expected)
            << c.remaining << " of " << c.interval;
    EXPECT_EQ(itemState(true, 30, 100, std::nullopt, Thresholds{40, 24}), State::due_soon) << "own percentage";
}

TEST(State, TrackerReportsChangesBetweenRealStatesOnly) {
    StateTracker tr;
    std::array<State, 30> s{};
    s.fill(State::none);
    s[0] = State::not_due;
    s[1] = State::due;
    EXPECT_TRUE(tr.changes(s).empty()) << "first sight only sets the state";
    tr.apply(s);
    EXPECT_TRUE(tr.changes(s).empty()) << "no repeats";
    s[0] = State::due_soon;
    s[1] = State::none;       // no longer configured
    s[2] = State::not_due;    // newly configured
    const auto c = tr.changes(s);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].item, 1);
    EXPECT_EQ(c[0].from, State::not_due);
    EXPECT_EQ(c[0].to, State::due_soon);
    tr.apply(s);
    EXPECT_EQ(tr.known(1), State::due_soon);
    EXPECT_EQ(std::string(stateName(State::due_soon)), "due_soon");
}

}  // namespace
}  // namespace tavoline::forecast
