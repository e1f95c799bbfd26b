// A report that comes on every tick is written once, then as one summary line per minute with its
// count; the recent list for the dump keeps every report.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "embedded/json_error_log.h"
#include "support/fixtures.h"

namespace tavoline::platform {
namespace {

using namespace std::chrono_literals;

class Collapse : public ::testing::Test {
protected:
    void SetUp() override {
        log = JsonErrorLog::open(project.file("log/errors.jsonl"), &recent, [this] { return now; });
        ASSERT_TRUE(log);
    }
    void report(const std::string& description, const std::string& procedure = "WerteLesen") {
        double n = 5;
        std::string d = description, s = "Tavoline", p = procedure;
        log->ErrMessage(n, d, s, p, false);
    }
    std::vector<nlohmann::json> lines() {
        std::ifstream f(project.file("log/errors.jsonl"));
        std::vector<nlohmann::json> out;
        for (std::string l; std::getline(f, l);) out.push_back(nlohmann::json::parse(l));
        return out;
    }
    test::ProjectCopy project;
    std::vector<Report> recent;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01
    std::unique_ptr<ErrorComponent> log;
};

TEST_F(Collapse, OneLineThenACountPerMinute) {
    for (int t = 0; t < 150; ++t, now += 1s) report("PLC link lost since 10:00:00");
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]["description"], "PLC link lost since 10:00:00");
    EXPECT_FALSE(l[0].contains("repeated"));
    EXPECT_EQ(l[1]["repeated"], 60);  // seconds 1..60
    EXPECT_EQ(l[1]["since"], "2026-01-01T00:00:00Z");
    EXPECT_EQ(l[1]["time"], "2026-01-01T00:01:00Z");
    EXPECT_EQ(l[2]["repeated"], 60);
    EXPECT_EQ(recent.size(), 150u);
    log->CloseMe();  // the rest of the last minute is not lost
    l = lines();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3]["repeated"], 29);
    EXPECT_EQ(l[3]["last"], "2026-01-01T00:02:29Z");
}

TEST_F(Collapse, DifferentReportsAreCountedApartAndAQuietReportIsNewAgain) {
    for (int t = 0; t < 61; ++t, now += 1s) {
        report("PLC link lost since 10:00:00");
        report("Subscript out of range", "DatenAnzeigen");
    }
    auto l = lines();
    ASSERT_EQ(l.size(), 4u);  // two first lines, two summaries
    EXPECT_EQ(l[0]["procedure"], "WerteLesen");
    EXPECT_EQ(l[1]["procedure"], "DatenAnzeigen");
    EXPECT_EQ(l[2]["repeated"], 60);
    EXPECT_EQ(l[3]["repeated"], 60);
    now += 5min;  // quiet for a while: the next one is written in full
    report("PLC link lost since 10:00:00");
    l = lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_FALSE(l[4].contains("repeated"));
}

TEST_F(Collapse, AReportThatStopsRepeatingGetsItsCountWhenAnotherComes) {
    for (int t = 0; t < 10; ++t, now += 1s) report("PLC link lost since 10:00:00");
    now += 2min;
    report("Overflow");
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1]["repeated"], 9);
    EXPECT_EQ(l[2]["description"], "Overflow");
}

}  // namespace
}  // namespace tavoline::platform
