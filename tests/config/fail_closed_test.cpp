// Access fails closed: without a loaded level neither action is open at any password level.
#include <filesystem>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline {
namespace {

class FailClosed : public test::SessionTest {
protected:
    int offen(bool tasten) {
        int n = 0;
        for (int i = 1; i <= 30; ++i) n += (tasten ? session->tvl().Tasten(i) : session->tvl().SollWert(i)).enabled();
        return n;
    }
    int dateiMeldungen() {
        int n = 0;
        for (const auto& m : session->host().messages()) n += m.rfind("File '", 0) == 0 && m.find("Tavoline.db") != std::string::npos;
        return n;
    }
};

TEST_F(FailClosed, WithTheDatabaseEveryActionOpensAtItsLevel) {
    start({.password = 5});
    EXPECT_GT(offen(true), 0);
    EXPECT_GT(offen(false), 0);
}

TEST_F(FailClosed, WithoutTheDatabaseNoRowKeyOrValueFieldIsEnabledAtAnyLevel) {
    fs::remove(project.file("Tavoline/Tavoline.db"));
    start({.password = 0});
    EXPECT_EQ(dateiMeldungen(), 1);
    for (int stufe = 0; stufe <= 5; ++stufe) {
        SCOPED_TRACE(stufe);
        session->variables().write("Ch-1.intern<.passwort>", static_cast<std::int16_t>(stufe));
        session->tick();
        EXPECT_EQ(session->tvl().PasswortStufe, stufe);
        EXPECT_EQ(offen(true), 0);
        EXPECT_EQ(offen(false), 0);
    }
    // Each show loads again and says so again.
    session->hide();
    session->show();
    EXPECT_EQ(dateiMeldungen(), 2);
    EXPECT_EQ(offen(true), 0);
    EXPECT_EQ(offen(false), 0);
}

}  // namespace
}  // namespace tavoline
