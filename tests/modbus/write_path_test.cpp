// The write path over a real protocol: a panel session on `tavoline plcsim` behind a proxy that
// spoils one request of an OK (answer too late, swallowed, refused, connection cut). In every row
// the PLC ends with the change carried out exactly once or not at all, the screen agrees with the
// PLC, nothing pending is forgotten, and a change cancelled with ESC is never carried out later.
// Also: two panels on one PLC, and a PLC-side change next to an OK.
#include <gtest/gtest.h>

#include "support/fault_proxy.h"
#include "modbus/modbus_factory.h"
#include "modbus/modbus_support.h"
#include "support/pending.h"

namespace tavoline::test {
namespace {

using Fault = FaultProxy::Fault;

// Item 9 (group 1) gets the reset, item 4 (group 0) the interval 750.
constexpr int kResetItem = 9, kIntervalItem = 4;
constexpr int kIst = 116 + 2 * (kResetItem - 1), kLetzter = 176 + 2 * (kResetItem - 1), kBits = 26 + kResetItem - 1;
constexpr int kVorgabe = 56 + 2 * (kIntervalItem - 1), kCounterGroup1 = 2 * 2, kAender = 236;

enum class Kind { Reset, Interval, Both };
struct Row {
    Kind kind;
    int request;  // 1-based among the write requests of the OK
    Fault fault;
};

std::string rowName(const ::testing::TestParamInfo<Row>& i) {
    static const char* kinds[] = {"Reset", "Interval", "Both"};
    static const char* faults[] = {"None", "Delay", "Drop", "Refuse", "Cut"};
    return std::string(kinds[static_cast<int>(i.param.kind)]) + "_Request" + std::to_string(i.param.request) + "_" +
           faults[static_cast<int>(i.param.fault)];
}

std::vector<Row> rows() {
    std::vector<Row> out;
    const Fault faults[] = {Fault::Delay, Fault::Drop, Fault::Refuse, Fault::Cut};
    // Reset: mask write, change flag. Interval: element write, change flag. Both: the three.
    for (Kind k : {Kind::Reset, Kind::Interval, Kind::Both})
        for (int r = 1; r <= (k == Kind::Both ? 3 : 2); ++r)
            for (Fault f : faults) out.push_back({k, r, f});
    return out;
}

scenario::PanelOptions via(const std::string& project, int port) {
    scenario::PanelOptions o;
    o.project = project;
    o.plc = "modbus://127.0.0.1:" + std::to_string(port);
    o.modbus = &platform::modbus::openModbusChannel;
    return o;
}

std::unique_ptr<scenario::Session> panel(const std::string& project, int port) {
    auto s = std::make_unique<scenario::Session>(via(project, port));
    s->create();
    s->show();
    s->tick();
    return s;
}

// What the PLC holds for the two items.
struct Plc {
    std::int32_t ist, letzter, vorgabe;
    std::int16_t bits, aender;
};

class WritePath : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        session = panel(project.path(), proxy.port());
        before = now();
        counter = check.int32(kCounterGroup1);
        ASSERT_NE(counter, before.ist) << "a second reset must be visible";
    }
    TVL& tvl() { return session->tvl(); }
    Plc now() {
        return {check.int32(kIst), check.int32(kLetzter), check.int32(kVorgabe), check.int16(kBits), check.int16(kAender)};
    }
    bool resets() const { return GetParam().kind != Kind::Interval; }
    bool intervals() const { return GetParam().kind != Kind::Reset; }
    void pending() {
        if (intervals()) pendingInterval(tvl(), kIntervalItem, 750);
        if (resets()) pendingReset(tvl(), kResetItem);
        tvl().BestaetigungOffen = true;
    }
    void ok() { tvl().Fußzeile_TasteClick(10); }
    void esc() { tvl().Fußzeile_TasteClick(11); }
    void ticks(int n = 3) {
        for (int i = 0; i < n; ++i) session->tick();
    }
    bool resetDone(const Plc& p) const { return p.ist == counter && p.letzter == before.ist; }
    bool resetUntouched(const Plc& p) const { return p.ist == before.ist && p.letzter == before.letzter; }
    // The screen shows what the PLC holds, and nothing is pending.
    void screenAgrees(const Plc& p) {
        const WartungsSatz& r = tvl().Wartungen(kResetItem);
        const WartungsSatz& v = tvl().Wartungen(kIntervalItem);
        EXPECT_FALSE(tvl().WerteGeaendert);
        EXPECT_FALSE(r.ResetAngefordert);
        EXPECT_FALSE(r.ResetMarkiert);
        EXPECT_FALSE(v.VorgabeGeaendert);
        EXPECT_EQ(r.Istwert, p.ist / 10);
        EXPECT_EQ(r.Letzter, p.letzter / 10);
        EXPECT_EQ(v.Vorgabe, p.vorgabe / 10);
        EXPECT_EQ(tvl().SollWert(kIntervalItem).value(), p.vorgabe / 10);
        EXPECT_EQ(p.bits & 0x8000, 0) << "no reset request left in the PLC";
        EXPECT_EQ(p.aender, 0);
    }

    // Answers come in well under the timeout on a busy machine; a spoilt one comes far later.
    FastProject project{50, 400};
    Plcsim sim{project.path()};
    FaultProxy proxy{sim.port(), 1200};
    Client check{sim.port()};
    std::unique_ptr<scenario::Session> session;
    Plc before{};
    std::int32_t counter = 0;
};

TEST_P(WritePath, OkAgainAfterTheFaultCarriesTheChangeOutExactlyOnce) {
    pending();
    proxy.arm(GetParam().fault, GetParam().request);
    ok();
    ASSERT_GE(proxy.writes(), GetParam().request) << "the spoilt request was sent";
    proxy.disarm();
    ticks();
    if (GetParam().fault == Fault::Refuse) EXPECT_TRUE(tvl().WerteGeaendert) << "a refused request keeps it pending";
    if (tvl().WerteGeaendert) {
        EXPECT_TRUE(tvl().BestaetigungOffen) << "still pending: OK and ESC";
        if (resets()) EXPECT_TRUE(tvl().Wartungen(kResetItem).ResetAngefordert);
        if (intervals()) EXPECT_TRUE(tvl().Wartungen(kIntervalItem).VorgabeGeaendert);
        ok();
        ticks();
    }
    const Plc p = now();
    if (resets()) EXPECT_TRUE(resetDone(p)) << "ist " << p.ist << " letzter " << p.letzter;
    else EXPECT_TRUE(resetUntouched(p));
    EXPECT_EQ(p.vorgabe, intervals() ? 7500 : before.vorgabe);
    screenAgrees(p);
}

TEST_P(WritePath, EscAfterTheFaultIsNeverCarriedOutLater) {
    pending();
    proxy.arm(GetParam().fault, GetParam().request);
    ok();
    ASSERT_GE(proxy.writes(), GetParam().request) << "the spoilt request was sent";
    proxy.disarm();
    esc();
    ticks();
    const Plc afterEsc = now();
    // Either the PLC had it already (the answer to the change flag was lost), or nothing of it.
    const bool done = resets() ? resetDone(afterEsc) : afterEsc.vorgabe == 7500;
    if (done) {
        if (resets()) EXPECT_TRUE(resetDone(afterEsc));
        if (intervals()) EXPECT_EQ(afterEsc.vorgabe, 7500);
    } else {
        EXPECT_TRUE(resetUntouched(afterEsc)) << "ist " << afterEsc.ist << " letzter " << afterEsc.letzter;
        EXPECT_EQ(afterEsc.vorgabe, before.vorgabe);
    }
    screenAgrees(afterEsc);

    // An unrelated OK later does not carry the cancelled change along.
    pendingInterval(tvl(), 2, 300);
    tvl().BestaetigungOffen = true;
    ok();
    ticks();
    const Plc later = now();
    EXPECT_EQ(check.int32(56 + 2), 3000);
    EXPECT_EQ(later.ist, afterEsc.ist);
    EXPECT_EQ(later.letzter, afterEsc.letzter);
    EXPECT_EQ(later.vorgabe, afterEsc.vorgabe);
    screenAgrees(later);
}

INSTANTIATE_TEST_SUITE_P(Faults, WritePath, ::testing::ValuesIn(rows()), rowName);

class TwoPanels : public ::testing::Test {
protected:
    FastProject project{50, 250};
    Plcsim sim{project.path()};
    Client check{sim.port()};
};

TEST_F(TwoPanels, BothChangesWithinOnePollPeriodLand) {
    auto a = panel(project.path(), sim.port());
    auto b = panel(project.path(), sim.port());
    pendingInterval(a->tvl(), 3, 1100);
    pendingInterval(b->tvl(), 5, 2200);
    pendingReset(b->tvl(), kResetItem);
    a->tvl().WerteSchreiben();
    b->tvl().WerteSchreiben();  // before either has polled again
    a->tick();
    b->tick();
    EXPECT_EQ(check.int32(56 + 2 * 2), 11000);
    EXPECT_EQ(check.int32(56 + 2 * 4), 22000);
    EXPECT_EQ(check.int32(kLetzter), 44500) << "the reset went through";
    EXPECT_EQ(check.int16(kAender), 0);
    EXPECT_FALSE(a->tvl().WerteGeaendert);
    EXPECT_FALSE(b->tvl().WerteGeaendert);
}

TEST_F(TwoPanels, AResetCarriedAlongByTheOtherPanelsFlagIsNotSentAgain) {
    FaultProxy proxy(sim.port());
    auto a = panel(project.path(), sim.port());
    auto b = panel(project.path(), proxy.port());
    pendingReset(b->tvl(), kResetItem);
    b->tvl().BestaetigungOffen = true;
    proxy.arm(Fault::Refuse, 2);  // b's change flag
    b->tvl().Fußzeile_TasteClick(10);
    proxy.disarm();
    ASSERT_TRUE(b->tvl().Wartungen(kResetItem).ResetAngefordert);
    ASSERT_LT(check.int16(kBits), 0) << "b's bit 15 waits in the PLC";
    pendingInterval(a->tvl(), 3, 1100);
    a->tvl().WerteSchreiben();  // a's flag takes b's request over too
    a->tick();
    b->tick();
    EXPECT_FALSE(b->tvl().Wartungen(kResetItem).ResetAngefordert) << "b sees its reset done";
    EXPECT_FALSE(b->tvl().WerteGeaendert);
    b->tvl().Fußzeile_TasteClick(10);
    b->tick();
    EXPECT_EQ(check.int32(kLetzter), 44500) << "reset once, not twice";
    EXPECT_EQ(check.int32(kIst), 45000);
}

TEST_F(TwoPanels, APlcSideChangeToAnUntouchedItemSurvivesAnOkOnAnother) {
    auto a = panel(project.path(), sim.port());
    // The PLC program changes item 7's interval and item 12's group bits after the panel's poll.
    ASSERT_TRUE(check.write(56 + 2 * 6, {0, 9999}));
    ASSERT_TRUE(check.write(26 + 11, {0x0004}));
    pendingInterval(a->tvl(), 3, 1100);
    pendingReset(a->tvl(), 13);
    a->tvl().WerteSchreiben();
    a->tick();
    EXPECT_EQ(check.int32(56 + 2 * 2), 11000);
    EXPECT_EQ(check.int32(56 + 2 * 6), 9999);
    EXPECT_EQ(check.int16(26 + 11), 4);
    EXPECT_EQ(a->tvl().Wartungen(7).Vorgabe, 999);
}

}  // namespace
}  // namespace tavoline::test
