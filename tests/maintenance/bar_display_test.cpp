// Bars on the zoom scale.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace tavoline {
namespace {

class BarTest : public test::SessionTest {
protected:
    void SetUp() override { start(); }
    double bar(double rest, double faktor, std::int32_t zoom, std::int32_t zaehler = 100, bool inBenutzung = true) {
        TVL& t = session->tvl();
        WartungsSatz& w = t.Wartungen(9);
        w.Rest = rest;
        w.Faktor = faktor;
        w.Zaehler = zaehler;
        w.InBenutzung = inBenutzung;
        t.ZoomWert = zoom;
        t.BarAnzeigen(9, 9);
        return t.Anzeige(9).rangeEnd() == 0 ? -1 : t.Anzeige(9).value();
    }
};

TEST_F(BarTest, Percentages) {
    const struct {
        int n;
        double rest, faktor;
        std::int32_t zoom;
        double percent;  // -1: empty bar
    } cases[] = {
        {1, 300, 1.5, 500, 90},      {2, 300, 1.5, 1000, 45},      {3, 300, 1.5, 20000, 2.25},
        {4, -20, 1.5, 500, 0},       {5, 400, 1.5, 500, 100},      {6, 1000, 0.5, 500, 100},
        {7, 1001, 0.5, 500, 100},    {8, 250, 2, 1000, 50},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(bar(c.rest, c.faktor, c.zoom), c.percent) << "case " << c.n;
    EXPECT_DOUBLE_EQ(session->tvl().Wartungen(9).RestStunden, 500.0);
}

TEST_F(BarTest, EmptyWithoutCounterOrWhenNotInUse) {
    EXPECT_EQ(bar(300, 1.5, 500, 0), -1);
    EXPECT_EQ(bar(300, 1.5, 500, 100, false), -1);
    EXPECT_EQ(session->tvl().Anzeige(25).rangeEnd(), 0) << "an unconfigured item's bar stays empty";
}

}  // namespace
}  // namespace tavoline
