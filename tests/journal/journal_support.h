#pragma once
// A journal in a temporary folder on a simulated clock, and the sqlite3 tool on its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "journal/journal_db.h"

namespace tavoline::test {

inline std::string tempFolder(const char* stem) {
    std::random_device rd;
    const auto p = std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(p);
    return p.string();
}

inline platform::JournalEvent event(const char* kind, int item, const char* name, platform::JournalValue o,
                                    platform::JournalValue n, const char* outcome, int level = 3) {
    platform::JournalEvent e;
    e.kind = kind;
    e.item = item;
    e.name = name;
    e.oldValue = std::move(o);
    e.newValue = std::move(n);
    e.outcome = outcome;
    e.level = level;
    return e;
}

// Runs SQL with the sqlite3 command-line tool, as someone editing the file by hand would.
inline int sqlite3Tool(const std::string& db, const std::string& sql) {
    return std::system(("sqlite3 '" + db + "' \"" + sql + "\" >/dev/null 2>&1").c_str());
}

class JournalTest : public ::testing::Test {
protected:
    JournalTest()
        : dir(tempFolder("tavoline-journal-")),
          clock(std::chrono::system_clock::time_point(std::chrono::seconds(1798761600))),  // 2027-01-01T00:00:00Z
          journal(std::make_unique<platform::journal::JournalDb>(dir + "/log/journal.db", &clock,
                                                                  [] { return std::optional<std::int64_t>(1); })) {}
    ~JournalTest() override {
        journal.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path() const { return dir + "/log/journal.db"; }
    // Closes the connection so that another program sees the file as it is.
    void reopen() {
        journal = std::make_unique<platform::journal::JournalDb>(path(), &clock, [] { return std::optional<std::int64_t>(1); });
    }
    std::string dir;
    platform::SimulatedClock clock;
    std::unique_ptr<platform::journal::JournalDb> journal;
};

}  // namespace tavoline::test
