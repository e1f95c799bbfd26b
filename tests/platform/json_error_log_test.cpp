// The error-message component: one JSON line per report in the project's log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "mglobal/error_reporting.h"
#include "mglobal/procedure.h"
#include "embedded/json_error_log.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline::platform {
namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

class ErrorLog : public test::RuntimeTest {
protected:
    std::string log() const { return root + "/log/errors.jsonl"; }
    void useLog(const std::string& path) {
        FehlerKomponenteAnbinden([this, path] { return JsonErrorLog::open(path, &recent); });
    }
    std::vector<Report> recent;
};

TEST_F(ErrorLog, OneJsonLinePerReportWithAllFields) {
    useLog(log());
    Procedure p("WerteLesen");
    p([] { fail(FehlerNr::IndexAusserhalb); });
    p([] { fail(FehlerNr::MemberFehlt, "Object doesn't support this property or method (VWSBar.Caption)", "VWSBar"); });
    const auto l = lines(log());
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].find("\"number\":9.0"), std::string::npos) << l[0];  // the number as a double
    const auto a = nlohmann::json::parse(l[0]);
    const auto b = nlohmann::json::parse(l[1]);
    EXPECT_EQ(a["number"].get<double>(), 9.0);
    EXPECT_EQ(a["description"], "Subscript out of range");
    EXPECT_EQ(a["source"], "Tavoline");
    EXPECT_EQ(a["procedure"], "WerteLesen");
    EXPECT_EQ(a["first"], true);
    EXPECT_EQ(b["number"].get<double>(), 438.0);
    EXPECT_EQ(b["source"], "VWSBar");
    EXPECT_EQ(b["first"], false);
    const std::string time = a["time"];
    ASSERT_EQ(time.size(), 20u);  // 2026-01-31T12:00:00Z
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time.back(), 'Z');
    ASSERT_EQ(recent.size(), 2u);  // kept for the state dump
    EXPECT_EQ(recent[1].number, 438.0);
}

TEST_F(ErrorLog, CloseMeClosesAndTheNextReportAppendsToTheSameFile) {
    useLog(log());
    Procedure p("Lauf");
    p([] { fail(FehlerNr::Ueberlauf); });
    FehlerSchliessen();
    ASSERT_EQ(lines(log()).size(), 1u);
    // A closed component writes nothing more.
    std::vector<Report> r;
    auto c = JsonErrorLog::open(log(), &r);
    ASSERT_TRUE(c);
    c->CloseMe();
    double n = 6;
    std::string d = "Overflow", s = "Tavoline", pr = "Lauf";
    c->ErrMessage(n, d, s, pr, false);
    EXPECT_EQ(lines(log()).size(), 1u);
    // The next report after the close creates a fresh component, first call true, same file.
    p([] { fail(FehlerNr::Ueberlauf); });
    const auto l = lines(log());
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(l[1])["first"], true);
}

TEST_F(ErrorLog, TextsThatAreNotValidUtf8StillGiveOneValidLine) {
    useLog(log());
    Procedure p("Text");
    p([] { fail(FehlerNr::DateiNichtGefunden, "bad \xFF byte\nand a second line"); });
    const auto l = lines(log());
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NO_THROW({
        const auto j = nlohmann::json::parse(l[0]);
        EXPECT_EQ(j["number"].get<double>(), 53.0);
    });
}

TEST_F(ErrorLog, ALogThatCannotBeOpenedLosesTheReportsSilently) {
    std::ofstream(root + "/log") << "a file where the folder should be";
    useLog(log());
    EXPECT_EQ(JsonErrorLog::open(log(), &recent), nullptr);
    bool weiter = false;
    Procedure p("OhneLog");
    p([] { fail(FehlerNr::Ueberlauf); });
    p([&] { weiter = true; });
    EXPECT_TRUE(weiter);
    EXPECT_TRUE(recent.empty());
    EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace tavoline::platform
