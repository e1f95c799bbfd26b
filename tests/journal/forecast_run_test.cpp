// The forecast and the item states on the simulated PLC over simulated days: the run's clock and
// the counters move on by whole minutes, with one timer tick at the end of each.
#include <gtest/gtest.h>

#include <cmath>

#include "journal/journal_db.h"
#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

namespace pj = platform::journal;

constexpr std::int64_t kT0 = 1798761600;  // 2027-01-01T00:00:00Z

class ForecastRun : public test::SessionTest {
protected:
    // Counter rates in stored units per second: groups 0..2 count tenths, group 3 whole units.
    static constexpr std::array<double, 4> kRates = {1, 2, 1, 1};
    static double unitsPerHour(int g) { return kRates[static_cast<std::size_t>(g)] * 3600 / (g == 3 ? 1 : 10); }

    void begin(bool longIntervals = true) {
        scenario::PanelOptions o;
        o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(kT0));
        start(o);
        sim().rates = kRates;
        if (longIntervals) {
            std::string s;
            for (int e = 0; e < 24; ++e) s += "plc tvl_vorgabe " + std::to_string(e) + " 1000000\n";
            run(s + "tick\n");
        }
    }
    void minutes(int n) {
        for (int i = 0; i < n; ++i) {
            session->simulatedClock()->advance(std::chrono::seconds(59));
            sim().advance(59);
            session->tick();
        }
    }
    pj::DueList due() {
        auto d = session->journal().dueList();
        EXPECT_TRUE(d);
        return d.value_or(pj::DueList{});
    }
    static const pj::DueItem& item(const pj::DueList& d, int i) {
        for (const auto& x : d.items)
            if (x.item == i) return x;
        throw std::runtime_error("item " + std::to_string(i) + " not in the due list");
    }
    std::vector<pj::Row> stateRows(int i) {
        pj::Filter f;
        f.item = i;
        std::vector<pj::Row> out;
        for (auto& r : session->journal().rows(f))
            if (r.kind.t == "state") out.push_back(std::move(r));
        return out;
    }
};

TEST_F(ForecastRun, TwoDaysAtKnownRatesGiveDueDatesWithinTwoPercent) {
    begin();
    minutes(2 * 1440);
    const pj::DueList d = due();
    EXPECT_EQ(d.time, kT0 + 1 + 2 * 1440 * 60) << "as of the run's clock";
    ASSERT_EQ(d.items.size(), 24u);
    for (const pj::DueItem& x : d.items) {
        const double known = unitsPerHour(x.group);
        ASSERT_TRUE(x.ratePerHour) << x.item;
        EXPECT_NEAR(*x.ratePerHour, known, known * 0.001) << x.item;
        ASSERT_TRUE(x.dueAt) << x.item;
        const double expected = x.remaining / known * 3600;
        EXPECT_NEAR(static_cast<double>(*x.dueAt - d.time), expected, std::fabs(expected) * 0.02 + 1) << x.item;
    }
    for (std::size_t k = 1; k < d.items.size(); ++k) EXPECT_LE(*d.items[k - 1].dueAt, *d.items[k].dueAt) << "sorted";
}

TEST_F(ForecastRun, AStoppedCounterHasNoDueDateAndAfterItTheRateIsWhatTheDayHeld) {
    begin();
    minutes(1440);
    const double running = *item(due(), 1).ratePerHour;
    EXPECT_NEAR(running, unitsPerHour(0), 0.5);

    run("plc counters off\n");
    minutes(10);
    EXPECT_GT(*item(due(), 1).ratePerHour, 0) << "a short standstill is no stop yet";
    minutes(1430);
    for (const pj::DueItem& x : due().items) {
        EXPECT_EQ(x.ratePerHour.value_or(0), 0) << x.item;
        EXPECT_FALSE(x.dueAt) << x.item << ": a standing counter gives no due date";
    }

    run("plc counters on\n");
    minutes(60);
    const pj::DueList d = due();
    const pj::DueItem& x = item(d, 1);
    // The last 24 hours hold one hour of running: the rate is a 24th of the running rate.
    ASSERT_TRUE(x.ratePerHour);
    EXPECT_NEAR(*x.ratePerHour, unitsPerHour(0) / 24, unitsPerHour(0) / 24 * 0.02);
    ASSERT_TRUE(x.dueAt);
    EXPECT_NEAR(static_cast<double>(*x.dueAt - d.time), x.remaining / *x.ratePerHour * 3600, 1);
}

TEST_F(ForecastRun, ACounterResetByThePlcKeepsTheRate) {
    begin();
    minutes(120);
    run("plc tvl_kopf 1 0\n");
    minutes(120);
    const pj::DueList d = due();
    for (const pj::DueItem& x : d.items) {
        if (x.group != 0) continue;
        ASSERT_TRUE(x.ratePerHour) << x.item;
        EXPECT_NEAR(*x.ratePerHour, unitsPerHour(0), unitsPerHour(0) * 0.02) << x.item;
        ASSERT_TRUE(x.dueAt);
        EXPECT_NEAR(static_cast<double>(*x.dueAt - d.time), x.remaining / *x.ratePerHour * 3600, 1) << x.item;
    }
}

TEST_F(ForecastRun, AnItemCrossingDueSoonAndDueGivesOneStateRowEach) {
    // Item 1: 313 remaining of 500 at 360 per hour: due in about 52 minutes, so due soon as soon
    // as the rate is known.
    begin(false);
    minutes(10);
    ASSERT_EQ(stateRows(1).size(), 1u);

    // A new run on the same project (its simulated PLC starts afresh) knows the state already.
    session.reset();
    scenario::PanelOptions o;
    o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(kT0 + 601));
    start(o);
    sim().rates = kRates;
    minutes(170);
    const auto rows = stateRows(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].oldValue.t, "not_due");
    EXPECT_EQ(rows[0].newValue.t, "due_soon");
    EXPECT_EQ(rows[0].outcome.t, "due_soon");
    EXPECT_EQ(rows[0].name.t, "Hydraulic oil filter");
    EXPECT_EQ(rows[1].oldValue.t, "due_soon");
    EXPECT_EQ(rows[1].newValue.t, "due");
    EXPECT_EQ(rows[1].outcome.t, "due");
    EXPECT_TRUE(session->journal().verify().intact);
}

}  // namespace
}  // namespace tavoline
