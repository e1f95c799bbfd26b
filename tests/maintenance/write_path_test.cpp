// The write path between OKs on the simulated PLC: answers that never came decided from what the
// PLC holds, ESC withdrawing what an uncommitted OK left in the PLC (and retrying it), the watch
// over the PLC's takeover, and the maintenance record of every outcome.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/failure.h"
#include "support/fixtures.h"
#include "support/pending.h"

namespace tavoline {
namespace {

class RecordingJournal : public platform::Journal {
public:
    void record(const platform::JournalEvent& e) override {
        if (throws) fail(FehlerNr::UngueltigerAufruf, "journal is full");
        events.push_back(e);
    }
    std::vector<std::string> outcomes() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.kind + " " + std::to_string(e.item) + " " + e.outcome);
        return out;
    }
    std::vector<platform::JournalEvent> events;
    bool throws = false;
};

using Outcomes = std::vector<std::string>;

// Item 9 (group 1): Istwert 44500 and Letzter 42500 in tenths; the group's counter is 45000.
class WritePathTest : public test::SessionTest {
protected:
    void SetUp() override {
        startStill();
        // The journal is a port of the runtime the control runs on.
        const_cast<platform::Runtime&>(tvl().rt()).journal = &journal;
    }
    std::int32_t element(const char* m, std::size_t e) {
        const platform::Value v = sim().readMember(m);
        return v.isArray() ? v.at(e).toLong() : v.toLong();
    }
    void reset(int item) {
        test::pendingReset(tvl(), item);
        tvl().BestaetigungOffen = true;
    }
    void interval(int item, double v) {
        test::pendingInterval(tvl(), item, v);
        tvl().BestaetigungOffen = true;
    }
    void ok() { tvl().Fußzeile_TasteClick(10); }
    void esc() { tvl().Fußzeile_TasteClick(11); }
    bool resetDone() { return element("tvl_letzter", 8) == 44500 && element("tvl_istwert", 8) == 45000; }
    bool resetUntouched() { return element("tvl_letzter", 8) == 42500 && element("tvl_istwert", 8) == 44500; }
    long told(const std::string& key) {
        const std::string t = session->texts().text("@Tavoline." + key);
        const auto& m = session->host().messages();
        return std::count(m.begin(), m.end(), t);
    }
    RecordingJournal journal;
};

TEST_F(WritePathTest, ACommittedResetIsRecordedWrittenThenTakenOver) {
    reset(9);
    ok();
    EXPECT_EQ(element("tvl_aender", 0), 1);
    ASSERT_EQ(journal.outcomes(), (Outcomes{"reset 9 written"}));
    const platform::JournalEvent& w = journal.events[0];
    EXPECT_EQ(w.name, "Gearbox oil");
    EXPECT_EQ(w.level, tvl().PasswortStufe.value());
    EXPECT_EQ(std::get<double>(w.oldValue), 4450);  // the reference value at the request
    EXPECT_TRUE(std::holds_alternative<std::monostate>(w.newValue));
    session->tick();
    EXPECT_TRUE(resetDone());
    ASSERT_EQ(journal.outcomes(), (Outcomes{"reset 9 written", "reset 9 taken_over"}));
    EXPECT_EQ(std::get<double>(journal.events[1].oldValue), 4450);
    EXPECT_EQ(std::get<double>(journal.events[1].newValue), 4500) << "the new reference value: the counter";
}

TEST_F(WritePathTest, AnIntervalIsRecordedInScreenUnits) {
    interval(4, 750);
    ok();
    session->tick();
    ASSERT_EQ(journal.outcomes(), (Outcomes{"interval 4 written", "interval 4 taken_over"}));
    EXPECT_EQ(std::get<double>(journal.events[0].oldValue), 400);
    EXPECT_EQ(std::get<double>(journal.events[0].newValue), 750);
}

// A fault on one request of an OK with a reset and an interval change, then ESC, then an
// unrelated OK: the PLC never carries the cancelled change out later, and the screen agrees.
TEST_F(WritePathTest, EscAfterAFaultyOkIsNeverCarriedOutLater) {
    const struct {
        const char* member;
        const char* fault;  // failWrites, lostRequests, lostAnswers
        bool done;          // the PLC had it all (the change flag's answer was lost)
    } rows[] = {{"tvl_vorgabe", "fail", false}, {"tvl_vorgabe", "request", false}, {"tvl_vorgabe", "answer", false},
                {"tvl_bits", "fail", false},    {"tvl_bits", "request", false},    {"tvl_bits", "answer", false},
                {"tvl_aender", "fail", false},  {"tvl_aender", "request", false},  {"tvl_aender", "answer", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.member) + " " + row.fault);
        session.reset();
        startStill();
        auto& faults = std::string(row.fault) == "fail"      ? sim().failWrites
                       : std::string(row.fault) == "request" ? sim().lostRequests
                                                              : sim().lostAnswers;
        interval(4, 750);
        reset(9);
        faults[row.member] = true;
        ok();
        faults.clear();
        EXPECT_TRUE(tvl().BestaetigungOffen) << "not known to be committed: still OK and ESC";
        esc();
        session->tick();
        EXPECT_EQ(resetDone(), row.done);
        EXPECT_EQ(resetUntouched(), !row.done);
        EXPECT_EQ(element("tvl_vorgabe", 3), row.done ? 7500 : 4000);
        EXPECT_EQ(element("tvl_bits", 8) & 0x8000, 0);
        interval(2, 300);
        ok();
        session->tick();
        session->tick();
        EXPECT_EQ(element("tvl_vorgabe", 1), 3000);
        EXPECT_EQ(resetDone(), row.done) << "the cancelled reset is not carried out later";
        EXPECT_EQ(element("tvl_vorgabe", 3), row.done ? 7500 : 4000);
        EXPECT_EQ(tvl().Wartungen(4).Vorgabe, row.done ? 750 : 400);
        EXPECT_EQ(tvl().Wartungen(9).Letzter, row.done ? 4450 : 4250);
        EXPECT_FALSE(tvl().WerteGeaendert);
    }
}

TEST_F(WritePathTest, AResetThePlcTookOverWithoutAnswerIsDoneAndNeverSentAgain) {
    reset(9);
    sim().lostAnswers["tvl_aender"] = true;
    ok();
    sim().lostAnswers.clear();
    EXPECT_TRUE(tvl().Wartungen(9).ResetAngefordert) << "not known yet";
    session->tick();  // the PLC takes it over; the read-back finds the reset done
    EXPECT_TRUE(resetDone());
    EXPECT_FALSE(tvl().Wartungen(9).ResetAngefordert);
    EXPECT_FALSE(tvl().WerteGeaendert);
    EXPECT_FALSE(tvl().BestaetigungOffen);
    ok();
    session->tick();
    EXPECT_TRUE(resetDone()) << "not reset a second time";
    EXPECT_EQ(journal.outcomes(), (Outcomes{"reset 9 failed", "reset 9 written", "reset 9 taken_over"}));
}

TEST_F(WritePathTest, AWithdrawalThatFailsIsToldRetriedAndHoldsBackEveryLaterChangeFlag) {
    reset(9);
    sim().failWrites["tvl_aender"] = true;
    ok();
    EXPECT_LT(element("tvl_bits", 8), 0) << "bit 15 is in the PLC, the flag is not";
    sim().failWrites["tvl_bits"] = true;
    esc();
    EXPECT_EQ(told("WithdrawFailed"), 1);
    EXPECT_FALSE(tvl().BestaetigungOffen) << "ESC ends the confirmation all the same";

    sim().failWrites.erase("tvl_aender");
    interval(2, 300);
    ok();
    EXPECT_EQ(element("tvl_aender", 0), 0) << "no change flag while the withdrawal is owed";
    EXPECT_TRUE(tvl().Wartungen(2).VorgabeGeaendert);
    session->tick();
    session->tick();
    EXPECT_TRUE(resetUntouched());
    EXPECT_EQ(told("WithdrawFailed"), 1) << "told once";

    sim().failWrites.clear();
    session->tick();  // next contact: the withdrawal goes in
    EXPECT_EQ(element("tvl_bits", 8), 2);
    ok();
    session->tick();
    EXPECT_EQ(element("tvl_vorgabe", 1), 3000);
    EXPECT_TRUE(resetUntouched());
    EXPECT_EQ(journal.outcomes(), (Outcomes{"reset 9 failed", "interval 2 failed", "reset 9 withdrawn",
                                            "interval 2 written", "interval 2 taken_over"}));
}

TEST_F(WritePathTest, ATakeoverThatDoesNotComeIsToldOnceAndALateOneClearsIt) {
    sim().setTakingOver(false);
    sim().takeoverS = 3;
    reset(9);
    ok();
    for (int i = 0; i < 2; ++i) session->tick();
    EXPECT_EQ(told("TakeoverMissing"), 0);
    session->tick();
    EXPECT_EQ(told("TakeoverMissing"), 1);
    EXPECT_TRUE(tvl().UebernahmeFehlt());
    EXPECT_NE(tvl().Header().linkState.find(session->texts().text("@Tavoline.TakeoverMissing")), std::string::npos);
    for (int i = 0; i < 3; ++i) session->tick();
    EXPECT_EQ(told("TakeoverMissing"), 1) << "once";
    sim().setTakingOver(true);
    session->tick();
    EXPECT_FALSE(tvl().UebernahmeFehlt());
    EXPECT_EQ(tvl().Header().linkState, "");
    EXPECT_EQ(journal.outcomes(), (Outcomes{"reset 9 written", "reset 9 not_taken_over", "reset 9 taken_over"}));
}

TEST_F(WritePathTest, ARecordThatFailsIsReported) {
    journal.throws = true;
    reset(9);
    ok();
    EXPECT_FALSE(session->reports().empty());
    EXPECT_EQ(session->reports().back().description, "journal is full");
    EXPECT_EQ(element("tvl_aender", 0), 1) << "the PLC has the change: it must not stay pending to be sent again";
    EXPECT_FALSE(tvl().Wartungen(9).ResetAngefordert);
}

}  // namespace
}  // namespace tavoline
