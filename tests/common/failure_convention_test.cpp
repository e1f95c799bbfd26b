// The failure convention: a failing step is reported with the procedure's name and the procedure
// goes on; the reporter creates the error-message component on the first report.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/bounded_array.h"
#include "common/checked_int.h"
#include "mglobal/error_reporting.h"
#include "mglobal/procedure.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using test::RuntimeTest;

class FailureConvention : public RuntimeTest {};

TEST_F(FailureConvention, OverflowInLoopIsReportedOncePerPassAndTheLoopCompletes) {
    // Passes 2 and 4 overflow; their results keep the previous content, every pass runs its later step.
    const std::vector<std::int16_t> eingabe{100, 30000, -5, 32767, 16383};
    Array<Integer, 1, 5> doppelt;
    doppelt.fill(Integer(-1));
    int durchlaeufe = 0;
    Procedure p("Schleife");
    for (int i = 1; i <= 5; ++i) {
        p([&] { doppelt(i) = Integer(eingabe[static_cast<std::size_t>(i - 1)]) * 2; });
        p([&] { ++durchlaeufe; });
    }
    EXPECT_EQ(durchlaeufe, 5);
    EXPECT_EQ(doppelt(1).value(), 200);
    EXPECT_EQ(doppelt(2).value(), -1);
    EXPECT_EQ(doppelt(3).value(), -10);
    EXPECT_EQ(doppelt(4).value(), -1);
    EXPECT_EQ(doppelt(5).value(), 32766);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_EQ(r.number, 6.0);
        EXPECT_EQ(r.description, "Overflow");
        EXPECT_EQ(r.source, "Tavoline");
        EXPECT_EQ(r.procedure, "Schleife");
    }
}

TEST_F(FailureConvention, FailingConditionalTestRunsTheGuardedStepsAndSkipsTheAlternative) {
    Array<int, 1, 30> werte;
    bool geschuetzt = false, alternative = false, danach = false;
    Procedure p("Bedingung");
    if (p.test([&] { return werte(31) > 0; })) {
        p([&] { geschuetzt = true; });
    } else {
        p([&] { alternative = true; });
    }
    p([&] { danach = true; });
    EXPECT_TRUE(geschuetzt);
    EXPECT_FALSE(alternative);
    EXPECT_TRUE(danach);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].number, 9.0);  // arrives as a double
    EXPECT_EQ(reports[0].description, "Subscript out of range");
    EXPECT_EQ(reports[0].procedure, "Bedingung");
}

TEST_F(FailureConvention, PassingConditionalTestDecidesNormally) {
    Procedure p("Bedingung");
    EXPECT_FALSE(p.test([] { return false; }));
    EXPECT_TRUE(p.test([] { return true; }));
    EXPECT_TRUE(reports.empty());
}

TEST_F(FailureConvention, FirstCallFlagAndCreationAfterClose) {
    int erzeugt = 0;
    auto factory = rt.errorComponentFactory;
    FehlerKomponenteAnbinden([&] {
        ++erzeugt;
        return factory();
    });
    Procedure p("Erster");
    FehlerSchliessen();  // nothing reported yet: nothing is created
    EXPECT_EQ(erzeugt, 0);
    for (int i = 0; i < 2; ++i) p([] { fail(FehlerNr::Typenkonflikt); });
    FehlerSchliessen();
    p([] { fail(FehlerNr::ObjektFehlt); });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].first);
    EXPECT_FALSE(reports[1].first);
    EXPECT_TRUE(reports[2].first);
    EXPECT_EQ(erzeugt, 2);
    EXPECT_EQ(reports[0].number, 13.0);
    EXPECT_EQ(reports[2].number, 91.0);
    EXPECT_EQ(reports[2].description, "Object variable or With block variable not set");
}

TEST_F(FailureConvention, WithoutComponentReportsAreLostSilently) {
    componentAvailable = false;
    bool weiter = false;
    Procedure p("OhneKomponente");
    p([] { fail(FehlerNr::Ueberlauf); });
    p([&] { weiter = true; });
    EXPECT_TRUE(weiter);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(host.messages().empty());
    // Once it can be created again, the next report creates it with first call true.
    componentAvailable = true;
    p([] { fail(FehlerNr::Ueberlauf); });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].first);
}

// A component whose calls fail: the reporter swallows it and the procedure goes on.
class BrokenComponent : public platform::ErrorComponent {
public:
    void ErrMessage(double&, std::string&, std::string&, std::string&, bool) override {
        throw std::runtime_error("component broken");
    }
    void CloseMe() override { throw std::runtime_error("component broken"); }
};

TEST_F(FailureConvention, FailingComponentCallIsSwallowed) {
    FehlerKomponenteAnbinden([] { return std::make_unique<BrokenComponent>(); });
    bool weiter = false;
    Procedure p("Kaputt");
    p([] { fail(FehlerNr::Ueberlauf); });
    p([&] { weiter = true; });
    EXPECT_TRUE(weiter);
    FehlerSchliessen();  // must not throw either
    FehlerKomponenteAnbinden([]() -> std::unique_ptr<platform::ErrorComponent> {
        throw std::runtime_error("not registered");
    });
    p([] { fail(FehlerNr::Ueberlauf); });
    EXPECT_TRUE(reports.empty());
}

TEST_F(FailureConvention, ForeignExceptionsAreReportedToo) {
    Procedure p("Fremd");
    p([] { throw std::runtime_error("disk on fire"); });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].number, 5.0);
    EXPECT_EQ(reports[0].description, "disk on fire");
    EXPECT_EQ(reports[0].procedure, "Fremd");
}

}  // namespace
}  // namespace tavoline
