// A supervisor sets the level of an action that the preset database has no row for; operators are
// then let through by that level, and it holds for the next control on the same project.
#include <gtest/gtest.h>

#include "sqlite/sqlite_db.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

namespace sqlite = platform::sqlite;

class SupervisorLevel : public test::SessionTest {
protected:
    void SetUp() override {
        auto db = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 1000);
        db.exec("DELETE FROM PRESET_DEFS WHERE var_name = 'Reset'");
    }
    // The rows of the preset table for a name: machine type and level.
    std::vector<std::pair<std::string, std::int64_t>> rows(const char* name) {
        auto db = sqlite::Db::nurLesen(project.file("Tavoline/Tavoline.db"), 1000);
        sqlite::Stmt st(db, "SELECT machine_type, Pass FROM PRESET_DEFS WHERE var_name = ?1 ORDER BY rowid");
        st.bind(1, std::string_view(name));
        std::vector<std::pair<std::string, std::int64_t>> v;
        while (st.step()) v.emplace_back(st.text(0), st.ganzzahl(1));
        return v;
    }
    bool requested(int row) { return tvl().Wartungen(tvl().Zuordnung(row)).ResetAngefordert; }
};

TEST_F(SupervisorLevel, ResetLevelSetWithoutARowLetsLevel3ThroughAndNotLevel2) {
    startStill({.password = 5});
    TVL& t = tvl();
    run("touch TasteAnzeige 2\ntouch Tasten 3");
    EXPECT_FALSE(requested(3)) << "no level for a reset: refused, the supervisor too";

    run("footer 4\ntouch Tasten 3");
    ASSERT_TRUE(t.IniEingabe().active) << "the setup mode opens the settings dialog";
    run("level 3\nfinish\nfooter 4");
    EXPECT_EQ(rows("Reset"), (std::vector<std::pair<std::string, std::int64_t>>{{"0", 3}}));
    EXPECT_EQ(rows("Sollwert"), (std::vector<std::pair<std::string, std::int64_t>>{{"0", 3}})) << "unchanged";

    const struct {
        int password;
        bool allowed;
    } cases[] = {{3, true}, {2, false}};
    for (int neu = 0; neu < 2; ++neu) {
        SCOPED_TRACE(neu ? "the next control" : "the same control");
        if (neu) run("recreate\ntouch TasteAnzeige 2");
        for (const auto& c : cases) {
            SCOPED_TRACE("level " + std::to_string(c.password));
            run("var Ch-1.intern<.passwort> " + std::to_string(c.password) + "\ntick\ntouch Tasten 4");
            EXPECT_EQ(tvl().PasswortStufe, c.password);
            EXPECT_EQ(tvl().Tasten(4).enabled(), c.allowed);
            EXPECT_EQ(requested(4), c.allowed);
            EXPECT_EQ(tvl().BestaetigungOffen, c.allowed);
            if (c.allowed) run("footer 11");  // withdrawn again
            EXPECT_FALSE(requested(4));
        }
    }
    EXPECT_EQ(rows("Reset").size(), 1u) << "saving again makes no second row";
}

}  // namespace
}  // namespace tavoline
