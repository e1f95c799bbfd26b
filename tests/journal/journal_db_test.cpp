// The journal file: rows, canonical text and hash chain, verification against edits with the
// sqlite3 tool, samples kept within bounds, the feed position, and refused files.
#include <gtest/gtest.h>

#include <fstream>

#include "common/failure.h"
#include "journal_support.h"
#include "sqlite/sqlite_db.h"

namespace tavoline::platform::journal {
namespace {

using test::event;
using test::sqlite3Tool;

class Journal : public test::JournalTest {
protected:
    // Three rows a minute apart: a reset, an interval change and an access level.
    void threeRows() {
        journal->record(event("reset", 5, "Ball screw X axis", 487.0, {}, "written"));
        clock.advance(std::chrono::seconds(60));
        journal->record(event("interval", 3, "Guide rail wipers", 1000.0, 1234.0, "written"));
        clock.advance(std::chrono::seconds(60));
        journal->record(event("access_level", 0, "Reset", 2.0, 4.0, "saved", 5));
    }
};

TEST_F(Journal, RowsCarryTheClocksTimeTheMachineAndTheEvent) {
    threeRows();
    const auto rows = journal->rowsAfter(0, 100);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> keys = {"seq", "time", "machine", "level", "kind", "item",
                                           "name", "old", "new", "outcome", "hash"};
    std::vector<std::string> got;
    for (const auto& [k, v] : rows[0].items()) got.push_back(k);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(rows[0]["time"], "2027-01-01T00:00:00Z");
    EXPECT_EQ(rows[0]["old"], 487);
    EXPECT_TRUE(rows[0]["new"].is_null());
    EXPECT_EQ(rows[1]["time"], "2027-01-01T00:01:00Z");
    EXPECT_EQ(rows[1]["new"], 1234);
    EXPECT_EQ(rows[2]["seq"], 3);
    EXPECT_TRUE(rows[2]["item"].is_null()) << "an access level concerns no item";
    EXPECT_EQ(rows[2]["name"], "Reset");
    EXPECT_EQ(rows[2]["level"], 5);
    EXPECT_EQ(rows[2]["machine"], 1);
    EXPECT_EQ(journal->rowsAfter(1, 1).size(), 1u);
    EXPECT_EQ(journal->rowsAfter(1, 1)[0]["seq"], 2);

    Filter f;
    f.item = 3;
    EXPECT_EQ(journal->rows(f).size(), 1u);
    f = {};
    f.since = parseIsoTime("2027-01-01T00:01:00Z");
    EXPECT_EQ(journal->rows(f).size(), 2u);
}

TEST_F(Journal, CanonicalTextAndHashAreExactlyAsDocumented) {
    journal->record(event("interval", 3, "Guide rail wipers", 1000.0, 12.5, "written"));
    const Row r = journal->rows().at(0);
    EXPECT_EQ(canonicalText(r), "i1;t20:2027-01-01T00:00:00Z;i1;i3;t8:interval;i3;t17:Guide rail wipers;i1000;r12.5;t7:written;");
    // SHA-256 of 64 zeros followed by that text, computed with another tool.
    EXPECT_EQ(r.hash, "0f9cdee2c2fc80bc9c3084e6e07cdb1e3c841480368e1adc9d20671010e1da3f");
    journal->record(event("state", 3, "Guide rail wipers", std::string("not_due"), std::string("due_soon"), "due_soon"));
    const Row r2 = journal->rows().at(1);
    EXPECT_EQ(r2.hash, chainHash(r.hash, r2));
}

TEST_F(Journal, IntactJournalVerifies) {
    EXPECT_TRUE(journal->verify().intact) << "an empty journal is intact";
    threeRows();
    const Verification v = journal->verify();
    EXPECT_TRUE(v.intact) << v.message;
    EXPECT_EQ(v.rows, 3);
}

TEST_F(Journal, EveryEditWithTheSqliteToolIsFoundAtItsRow) {
    const struct {
        const char* what;
        const char* sql;
        std::int64_t badRow;
    } cases[] = {
        {"new value changed", "UPDATE journal SET new = 9999 WHERE seq = 2", 2},
        {"number made text", "UPDATE journal SET old = '1000' WHERE seq = 2", 2},
        {"time moved", "UPDATE journal SET time = '2026-12-31T23:00:00Z' WHERE seq = 1", 1},
        {"outcome changed", "UPDATE journal SET outcome = 'failed' WHERE seq = 3", 3},
        {"middle row deleted", "DELETE FROM journal WHERE seq = 2", 2},
        {"first row deleted", "DELETE FROM journal WHERE seq = 1", 1},
        {"last row deleted", "DELETE FROM journal WHERE seq = 3", 3},
        {"row inserted", "INSERT INTO journal SELECT 4, time, machine, level, kind, item, name, old, new, outcome, hash "
                         "FROM journal WHERE seq = 3", 4},
        {"row renumbered", "UPDATE journal SET seq = 7 WHERE seq = 3", 3},
        {"hash replaced", "UPDATE journal SET hash = (SELECT hash FROM journal WHERE seq = 1) WHERE seq = 2", 2},
    };
    for (const auto& c : cases) {
        journal.reset();
        std::filesystem::remove_all(dir + "/log");
        reopen();
        threeRows();
        journal.reset();
        ASSERT_EQ(sqlite3Tool(path(), c.sql), 0) << c.what;
        reopen();
        const Verification v = journal->verify();
        EXPECT_FALSE(v.intact) << c.what;
        EXPECT_EQ(v.badSeq, c.badRow) << c.what << ": " << v.message;
        EXPECT_NE(v.message.find("row " + std::to_string(c.badRow)), std::string::npos) << v.message;
    }
}

TEST_F(Journal, StatesAndTheirRowsAreStoredTogether) {
    journal->recordStates({event("state", 4, "Coolant pump seal", std::string("not_due"), std::string("due_soon"), "due_soon")},
                          {{4, "due_soon"}, {5, "not_due"}});
    EXPECT_EQ(journal->knownStates(), (std::map<int, std::string>{{4, "due_soon"}, {5, "not_due"}}));
    EXPECT_EQ(journal->rows().size(), 1u);
    EXPECT_TRUE(journal->verify().intact);
}

TEST_F(Journal, FeedPositionIsKeptPerConsumer) {
    EXPECT_EQ(journal->ackedSeq(), 0);
    journal->storeAckedSeq(17);
    journal->storeAckedSeq(3, "other");
    reopen();
    EXPECT_EQ(journal->ackedSeq(), 17);
    EXPECT_EQ(journal->ackedSeq("other"), 3);
}

TEST_F(Journal, SamplesAreThinnedToHourlyAfterTwoWeeksAndDroppedAfter400Days) {
    const std::int64_t now = 1798761600 + 450LL * 86400;
    std::vector<CounterSample> batch;
    // Minute samples for the last 16 days, and one old sample beyond 400 days.
    for (std::int64_t t = now - 16 * 86400; t <= now; t += 60) batch.push_back({0, t, static_cast<double>(t)});
    batch.push_back({0, now - 401 * 86400, 1.0});
    journal->addSamples(batch);
    journal->thinSamples(now);
    const auto all = journal->samples(0, 0, now);
    const std::int64_t cut = now - JournalDb::kMinuteSamplesFor;
    std::size_t older = 0, newer = 0;
    for (const auto& s : all) (s.time < cut ? older : newer)++;
    EXPECT_EQ(newer, static_cast<std::size_t>(14 * 1440 + 1)) << "every minute of the last 14 days";
    EXPECT_NEAR(static_cast<double>(older), 2 * 24, 1) << "one an hour before that";
    EXPECT_GE(all.front().time, now - JournalDb::kSamplesFor) << "nothing beyond 400 days";
}

TEST_F(Journal, DueListIsStoredWithItsTimeAndReadSortedByDueDate) {
    DueList d;
    d.time = 1798768800;
    d.items = {{1, "A", 0, 100, 500, "not_due", 10.0, 1798804800},
               {2, "B", 3, 50, 500, "due_soon", std::nullopt, std::nullopt},
               {3, "C", 1, -5, 100, "due", 10.0, 1798767000}};
    journal->storeDueList(d);
    const auto back = journal->dueList();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, d.time);
    ASSERT_EQ(back->items.size(), 3u);
    EXPECT_EQ(back->items[0].item, 3);
    EXPECT_EQ(back->items[1].item, 1);
    EXPECT_EQ(back->items[2].item, 2) << "no due date: last";
    EXPECT_FALSE(back->items[2].ratePerHour);
}

TEST_F(Journal, SchemaIsVersionedAndForeignOrNewerFilesAreRefused) {
    journal->record(event("reset", 1, "x", {}, {}, "written"));
    journal.reset();
    {
        auto db = sqlite::Db::nurLesen(path(), 1000);
        sqlite::Stmt v(db, "PRAGMA user_version");
        v.step();
        EXPECT_EQ(v.ganzzahl(0), 1);
        sqlite::Stmt m(db, "PRAGMA journal_mode");
        m.step();
        EXPECT_EQ(m.text(0), "wal");
    }
    ASSERT_EQ(sqlite3Tool(path(), "PRAGMA user_version = 2"), 0);
    reopen();
    EXPECT_THROW(journal->record(event("reset", 1, "x", {}, {}, "written")), Failure);

    const std::string foreign = dir + "/other.db";
    ASSERT_EQ(sqlite3Tool(foreign, "CREATE TABLE t(x)"), 0);
    JournalDb other(foreign, &clock);
    EXPECT_THROW(other.record(event("reset", 1, "x", {}, {}, "written")), Failure);
    EXPECT_THROW(JournalDb::openExisting(dir + "/missing.db"), Failure);
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing.db"));
}

TEST_F(Journal, ARowThatCannotBeStoredFailsTheRecord) {
    journal.reset();
    std::filesystem::remove_all(dir + "/log");
    std::ofstream(dir + "/log") << "a file where the folder should be";
    reopen();
    EXPECT_THROW(journal->record(event("reset", 1, "x", {}, {}, "written")), Failure);
}

TEST_F(Journal, IsoTimes) {
    EXPECT_EQ(isoTime(1798761600), "2027-01-01T00:00:00Z");
    EXPECT_EQ(parseIsoTime("2027-01-01T00:00:00Z"), 1798761600);
    EXPECT_EQ(parseIsoTime("2027-01-01T02:00:00+00:00"), 1798768800);
    EXPECT_EQ(parseIsoTime("2027-01-01"), 1798761600);
    for (const char* bad : {"", "2027-13-01T00:00:00Z", "2027-02-30", "yesterday", "2027-01-01T00:00:00+01:00"})
        EXPECT_FALSE(parseIsoTime(bad)) << bad;
}

}  // namespace
}  // namespace tavoline::platform::journal
