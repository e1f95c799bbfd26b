// A scenario of operator actions leaves exactly the documented journal rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "journal/journal_db.h"
#include "journal_support.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

namespace pj = platform::journal;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kT0 = 1798761600;  // 2027-01-01T00:00:00Z

class ScenarioRows : public test::SessionTest {
protected:
    void begin() {
        scenario::PanelOptions o;
        o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(kT0));
        start(o);
        run("plc counters off\n");
    }
    // The rows without hash and seq, for comparison.
    Json rows() {
        Json out = Json::array();
        for (const pj::Row& r : session->journal().rows()) {
            Json j = pj::toJson(r);
            j.erase("hash");
            j.erase("seq");
            j.erase("machine");
            out.push_back(j);
        }
        return out;
    }
    static Json row(const char* time, int level, const char* kind, Json item, const char* name, Json o, Json n,
                    const char* outcome) {
        return Json{{"time", time}, {"level", level}, {"kind", kind}, {"item", item}, {"name", name},
                    {"old", o},     {"new", n},       {"outcome", outcome}};
    }
};

TEST_F(ScenarioRows, ResetIntervalLevelAndEscAfterAFailedWrite) {
    begin();
    // A reset of item 5 (reference value 487) and a new interval for item 3.
    run("touch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 3\n"
        "touch TasteAnzeige 3\ntouch SollWert 3\nenter 1234\nfinish\nfooter 10\ntick\n");
    // The supervisor sets the reset level from 2 to 4.
    run("var Ch-1.intern<.passwort> 5\ntick\ntouch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nlevel 4\nfinish\nfooter 4\n");
    // A new interval that cannot be written, then ESC; and a change cancelled before any write.
    sim().failWrites["tvl_vorgabe"] = true;
    run("touch TasteAnzeige 3\ntouch SollWert 4\nenter 777\nfinish\nfooter 10\nfooter 11\ntick\n");
    run("touch SollWert 6\nenter 55\nfinish\nfooter 11\ntick\n");

    const Json expected = {
        row("2027-01-01T00:00:00Z", 3, "reset", 5, "Ball screw X axis", 487, nullptr, "written"),
        // The PLC took it over: the new reference value is the group's counter.
        row("2027-01-01T00:00:01Z", 3, "reset", 5, "Ball screw X axis", 487, 987, "taken_over"),
        row("2027-01-01T00:00:03Z", 3, "interval", 3, "Guide rail wipers", 1000, 1234, "written"),
        row("2027-01-01T00:00:04Z", 3, "interval", 3, "Guide rail wipers", 1000, 1234, "taken_over"),
        // Item 3 had 12 of 1000 left (due soon); with 1234 it has 246.
        row("2027-01-01T00:00:04Z", 3, "state", 3, "Guide rail wipers", "due_soon", "not_due", "not_due"),
        row("2027-01-01T00:00:05Z", 5, "access_level", nullptr, "Reset", 2, 4, "saved"),
        row("2027-01-01T00:00:05Z", 5, "interval", 4, "Coolant pump seal", 400, 777, "failed"),
        row("2027-01-01T00:00:05Z", 5, "interval", 4, "Coolant pump seal", 400, 777, "withdrawn"),
    };
    EXPECT_EQ(rows(), expected) << rows().dump(1);
    const pj::Verification v = session->journal().verify();
    EXPECT_TRUE(v.intact) << v.message;
    for (const pj::Row& r : session->journal().rows()) EXPECT_EQ(r.machine.i, 1);
}

TEST_F(ScenarioRows, ALevelThatDidNotReachTheDatabaseIsRecordedAsFailed) {
    begin();
    run("var Ch-1.intern<.passwort> 5\ntick\ntouch TasteAnzeige 3\nfooter 4\ntouch SollWert 20\n");
    std::filesystem::remove(project.file("Tavoline/Tavoline.db"));
    run("level 1\nfinish\n");
    const Json expected = {row("2027-01-01T00:00:01Z", 5, "access_level", nullptr, "Sollwert", 3, 1, "failed")};
    EXPECT_EQ(rows(), expected) << rows().dump(1);
}

TEST_F(ScenarioRows, AJournalThatCannotTakeTheRowIsReportedAndTheActionFinishes) {
    begin();
    // The journal's head record gone: no row can be appended.
    ASSERT_EQ(test::sqlite3Tool(project.file("log/journal.db"), "DELETE FROM journal_head"), 0);
    run("var Ch-1.intern<.passwort> 5\ntick\ntouch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nlevel 4\nfinish\n");
    TVL& t = session->tvl();
    EXPECT_FALSE(t.IniEingabe().active) << "the dialog closed";
    EXPECT_TRUE(t.Fußzeile().key(11).enabled) << "the footer released";
    ASSERT_FALSE(session->reports().empty());
    EXPECT_EQ(session->reports().back().procedure, "IniEingabe_EingabeFertig");
    EXPECT_NE(session->reports().back().description.find("head"), std::string::npos) << session->reports().back().description;
    EXPECT_TRUE(session->journal().rows().empty());
    EXPECT_FALSE(session->journal().verify().intact) << "and verify says so";
}

}  // namespace
}  // namespace tavoline
