// The detail tile: values shown only while Anzeigen is set, the title from Nummer, the symbol,
// one Click from every widget, and its fixed scaled size.
#include <gtest/gtest.h>

#include <functional>

#include "mglobal/scaling.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

class TileTest : public test::SessionTest {
protected:
    void SetUp() override {
        scenario::PanelOptions o;
        o.resolution = 1024;  // scaled, so that a second scaling would show
        start(o);
        x().Click = [this] { ++clicks; };
    }
    TVL_Expansion& x() { return session->tvl().Expansion(); }
    int clicks = 0;
};

TEST_F(TileTest, ValuesAreShownOnlyWhileAnzeigenIsSet) {
    x().setAnzeigen(false);
    const double vorher[] = {x().SollWert(1).value(), x().SollWert(2).value(), x().SollWert(3).value()};
    x().setIntervallWartung(111);
    x().setLetzteWartung(222);
    x().setNaechsteWartung(-333);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(x().SollWert(i).value(), vorher[i - 1]) << "field " << i;
    x().setAnzeigen(true);
    EXPECT_EQ(x().SollWert(1).value(), 111);
    EXPECT_EQ(x().SollWert(2).value(), 222);
    EXPECT_EQ(x().SollWert(3).value(), -333);
    x().setAnzeigen(false);
    x().setIntervallWartung(5);
    EXPECT_EQ(x().SollWert(1).value(), 111) << "stored, not shown, and not cleared";
    EXPECT_EQ(x().IntervallWartung, 5);
}

TEST_F(TileTest, TitleFromNummer) {
    const struct {
        int n;
        std::int16_t nummer;
        const char* titel;
        int fehler;  // reports under "Nummer"
    } cases[] = {{1, 1, "@Tavoline.101", 0}, {2, 12, "@Tavoline.112", 0}, {3, 0, "@Tavoline.100", 0},
                 {4, -5, "@Tavoline.95", 0},  {5, 32668, "@Tavoline.95", 1}};
    for (const auto& c : cases) {
        session->reports().clear();
        x().setNummer(c.nummer);
        EXPECT_EQ(x().Nummer, c.nummer) << "case " << c.n;
        EXPECT_EQ(x().Beschriftung(0).text(), c.titel) << "case " << c.n;
        int n = 0;
        for (const auto& r : session->reports()) n += r.procedure == "Nummer" && r.number == 6;
        EXPECT_EQ(n, c.fehler) << "case " << c.n;
    }
}

TEST_F(TileTest, MissingSymbolGivesTheLoadersMessageOnce) {
    const std::size_t vorher = session->host().messages().size();
    x().setSymbolName("Tavoline\\fehlt.gif");
    EXPECT_TRUE(x().Symbol(0).picture().empty());
    ASSERT_EQ(session->host().messages().size(), vorher + 1);
    EXPECT_NE(session->host().messages().back().find("fehlt.gif' can not be loaded !"), std::string::npos);
}

TEST_F(TileTest, EveryWidgetRaisesOneClick) {
    TVL& t = session->tvl();
    t.TVL_ExpansionWidget().setVisible(true);
    std::vector<platform::Widget*> ziele = {&x().PicBox(), &x().Symbol(0)};
    for (int i = 0; i <= 3; ++i) ziele.push_back(&x().Beschriftung(i));
    for (int i = 1; i <= 3; ++i) ziele.push_back(&x().SollWert(i));
    for (platform::Widget* w : ziele) {
        clicks = 0;
        platform::Widget* getroffen = t.model().touchCentre(*w);
        EXPECT_EQ(getroffen, w) << w->name() << " " << w->index().value_or(-1);
        EXPECT_EQ(clicks, 1) << w->name() << " " << w->index().value_or(-1);
    }
    clicks = 0;  // the dark border of the control itself
    platform::Widget& selbst = x().self();
    const double links = t.model().absoluteLeft(selbst) + 30, oben = t.model().absoluteTop(selbst) + 30;
    EXPECT_EQ(t.model().touch(links, oben), &selbst);
    EXPECT_EQ(clicks, 1);
}

TEST_F(TileTest, ResizeRestoresTheScaledDesignSize) {
    platform::Widget& w = x().self();
    const struct {
        const char* how;
        std::function<void()> resize;
    } cases[] = {
        {"typed", [&] { w.setWidth(100), w.setHeight(100); }},
        {"by name", [&] { w.set("Width", 100.0), w.set("Height", 5000.0); }},
        {"scaled again", [&] { PosObjekt(w, 0, 0, 0, 0, false, 8); }},
        {"one side", [&] { w.setWidth(w.width() + 15); }},
    };
    for (const auto& c : cases) {
        c.resize();
        EXPECT_FLOAT_EQ(w.width(), 9630.0f * MGlobal().SkalierungX) << c.how;
        EXPECT_FLOAT_EQ(w.height(), 2310.0f * MGlobal().SkalierungY) << c.how;
    }
}

}  // namespace
}  // namespace tavoline
