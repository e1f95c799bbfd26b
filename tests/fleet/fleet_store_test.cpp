// The fleet database: repeats dropped, the due list's order, the journal's filters.
#include <gtest/gtest.h>

#include "fleet_store.h"
#include "fleet_support.h"

namespace tavoline::test {
namespace {

using nlohmann::json;

class FleetStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    fleet::FleetStore store{dir.file("fleet.db")};
    fleet::Liveness now{1'000'000, 180'000};
    void items(const std::string& machine, json list) {
        store.begin();
        store.setItems("p", machine, {{"time", "2027-01-01T00:00:00Z"}, {"link", {{"state", "ok"}}}, {"items", list}},
                       "2027-01-01T00:00:01Z", now.nowMs);
        store.commit();
    }
    bool row(const std::string& machine, int seq, int item, const std::string& time) {
        store.begin();
        const bool added = store.addJournal("p", machine, {{"seq", seq}, {"time", time}, {"machine", 4}, {"kind", "reset"}, {"item", item}},
                                            time, now.nowMs);
        store.commit();
        return added;
    }
};

TEST_F(FleetStoreTest, RepeatsOfARowAreDroppedPerMachine) {
    EXPECT_TRUE(row("a", 1, 1, "2027-01-01T00:00:00Z"));
    EXPECT_FALSE(row("a", 1, 1, "2027-01-01T00:00:00Z"));
    EXPECT_TRUE(row("b", 1, 1, "2027-01-01T00:00:00Z"));  // the same seq of another machine is another row
    EXPECT_EQ(store.journal({}).size(), 2u);
}

TEST_F(FleetStoreTest, DueListSortedByDueDateWithUndatedLast) {
    items("a", json::array({{{"item", 1}, {"name", "Oil"}, {"state", "not_due"}, {"remaining", 40}, {"due_at", "2027-03-01T00:00:00Z"}},
                            {{"item", 2}, {"name", "Belt"}, {"state", "due"}, {"remaining", -2.5}, {"due_at", nullptr}}}));
    items("b", json::array({{{"item", 1}, {"name", "Filter"}, {"state", "due_soon"}, {"remaining", 3}, {"due_at", "2027-01-02T00:00:00Z"}}}));
    const json due = store.due(now);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0]["machine"], "b");
    EXPECT_EQ(due[1]["machine"], "a");
    EXPECT_EQ(due[1]["item"], 1);
    EXPECT_TRUE(due[2]["due_at"].is_null());
    EXPECT_EQ(due[2]["remaining"], -2.5);  // numbers stay numbers
    EXPECT_EQ(due[0]["online"], true);
    // A new items message replaces the machine's list.
    items("a", json::array({{{"item", 3}, {"name", "New"}, {"state", "not_due"}, {"remaining", 1}, {"due_at", nullptr}}}));
    EXPECT_EQ(store.due(now).size(), 2u);
}

TEST_F(FleetStoreTest, SilentOrWilledMachinesAreOffline) {
    items("a", json::array({{{"item", 1}, {"name", "Oil"}, {"state", "not_due"}, {"remaining", 4}, {"due_at", nullptr}}}));
    fleet::Liveness later = now;
    later.nowMs += now.staleAfterMs + 1;
    EXPECT_EQ(store.machines(now)[0]["online"], true);
    EXPECT_EQ(store.machines(later)[0]["online"], false);
    EXPECT_EQ(store.machines(later)[0]["offline_since"], "2027-01-01T00:00:00Z");
    store.begin();
    store.setOnline("p", "a", false, "2027-01-01T00:05:00Z", now.nowMs);
    store.commit();
    EXPECT_EQ(store.due(now)[0]["online"], false);
    EXPECT_EQ(store.machines(now)[0]["link"]["state"], "ok");
}

TEST_F(FleetStoreTest, JournalFiltersAreBoundNotSpliced) {
    row("a", 1, 1, "2027-01-01T00:00:00Z");
    row("a", 2, 2, "2027-01-02T00:00:00Z");
    row("b'; DROP TABLE journal; --", 1, 2, "2027-01-03T00:00:00Z");
    struct Case {
        fleet::JournalQuery q;
        std::size_t rows;
    } cases[] = {{{}, 3},
                 {{std::nullopt, "a", std::nullopt, std::nullopt, std::nullopt}, 2},
                 {{std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt}, 2},
                 {{std::nullopt, "a", 2, std::nullopt, std::nullopt}, 1},
                 {{std::nullopt, std::nullopt, std::nullopt, "2027-01-02T00:00:00Z", std::nullopt}, 2},
                 {{std::nullopt, "b'; DROP TABLE journal; --", std::nullopt, std::nullopt, std::nullopt}, 1},
                 {{"other", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 0},
                 {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1}, 1}};
    for (const Case& c : cases) EXPECT_EQ(store.journal(c.q).size(), c.rows);
    const json r = store.journal({std::nullopt, "a", 1, std::nullopt, std::nullopt})[0];
    EXPECT_EQ(r["machine"], "a");
    EXPECT_EQ(r["machine_number"], 4);
    EXPECT_EQ(r["plant"], "p");
}

}  // namespace
}  // namespace tavoline::test
