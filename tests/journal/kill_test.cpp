// A panel killed with SIGKILL at random moments while the operator resets items, changes
// intervals and access levels: the journal it leaves always verifies and holds only whole rows.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "journal/journal_db.h"
#include "scenario/script.h"
#include "sqlite/sqlite_db.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

namespace pj = platform::journal;

[[noreturn]] void operatorForever(const std::string& project) {
    try {
        scenario::PanelOptions o;
        o.project = project;
        o.password = 5;
        o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(1798761600));
        scenario::Session s(o);
        s.create();
        s.show();
        for (int n = 1;; ++n) {
            const std::string level = std::to_string(2 + n % 3);
            const std::string interval = std::to_string(500 + n);
            scenario::runScript(s, scenario::parseScript("touch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick\n"
                                                         "touch TasteAnzeige 3\ntouch SollWert 3\nenter " + interval +
                                                         "\nfinish\nfooter 10\ntick\n"
                                                         "touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nlevel " + level +
                                                         "\nfinish\nfooter 4\ntick 30\n"));
        }
    } catch (...) {
    }
    _exit(3);
}

TEST(KilledPanel, LeavesAJournalThatVerifiesWithWholeRowsOnly) {
    test::ProjectCopy project;
    const std::string path = project.path() + "/log/journal.db";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> wait(0, 150);
    const std::regex hex("[0-9a-f]{64}");
    std::int64_t rows = 0;
    for (int k = 0; k < 50; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) operatorForever(project.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(wait(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the panel ended on its own in round " << k;
        if (!std::filesystem::exists(path)) continue;  // killed before its first use of the journal

        auto j = pj::JournalDb::openExisting(path);
        const pj::Verification v = j->verify();
        ASSERT_TRUE(v.intact) << "round " << k << ": " << v.message;
        const auto all = j->rows();
        for (const pj::Row& r : all) {
            ASSERT_EQ(r.time.kind, pj::Field::Kind::text) << r.seq;
            ASSERT_EQ(r.kind.kind, pj::Field::Kind::text) << r.seq;
            ASSERT_EQ(r.outcome.kind, pj::Field::Kind::text) << r.seq;
            ASSERT_TRUE(std::regex_match(r.hash, hex)) << r.seq;
        }
        ASSERT_GE(static_cast<std::int64_t>(all.size()), rows) << "round " << k << ": committed rows were lost";
        rows = static_cast<std::int64_t>(all.size());
        j.reset();
        auto db = platform::sqlite::Db::nurLesen(path, 1000);
        platform::sqlite::Stmt check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        ASSERT_EQ(check.text(0), "ok") << "round " << k;
    }
    EXPECT_GT(rows, 0) << "some actions were recorded before the kills";
    std::cout << "rows recorded over 50 kills: " << rows << "\n";
}

}  // namespace
}  // namespace tavoline
