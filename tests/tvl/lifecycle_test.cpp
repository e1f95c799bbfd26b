// Creation, show, refresh, resize and teardown of the screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"

namespace tavoline {
namespace {

using Lifecycle = test::SessionTest;

TEST_F(Lifecycle, CreatedButNeverShown) {
    session = open();
    session->create();
    TVL& t = session->tvl();
    EXPECT_FALSE(t.Timer().enabled());
    for (const auto& k : t.FußzeileTasten) {
        EXPECT_FALSE(k.Frei);
        EXPECT_TRUE(k.Bild.empty());
    }
    EXPECT_TRUE(t.BildReset.empty());
    EXPECT_TRUE(t.TasteGross().picture().empty());
    EXPECT_EQ(t.PresetKopie(1).Pass, 0);
    EXPECT_EQ(t.OCXName, "Tavoline");
    EXPECT_EQ(session->variables().read("Ch-1.intern<.ocxname>").toString(), "Tavoline");
    EXPECT_EQ(t.ZoomWert, 500);
    EXPECT_EQ(t.ModusAngezeigt, -1);
    EXPECT_TRUE(session->host().messages().empty());
}

TEST_F(Lifecycle, ExampleProjectShowsWithoutAnyMessage) {
    start();
    TVL& t = session->tvl();
    EXPECT_TRUE(session->host().messages().empty()) << session->host().messages().front();
    EXPECT_TRUE(session->reports().empty()) << session->reports().front().description;
    EXPECT_TRUE(t.Timer().enabled());
    EXPECT_FALSE(t.TasteAnzeigeSym(1).picture().empty());
    EXPECT_TRUE(t.TasteAnzeigeSym(1).visible());
    EXPECT_EQ(t.Fußzeile().key(11).picture, "Standard\\F_Exit_1280.gif");
    EXPECT_TRUE(t.Wartungen(24).InBenutzung);
    EXPECT_FALSE(t.Wartungen(25).InBenutzung) << "no label text";
    EXPECT_EQ(t.Wartungen(25).Text, "@Tavoline.125");
    EXPECT_TRUE(t.KopfText(6).visible());
    EXPECT_FALSE(t.KopfText(8).visible()) << "a header line without text stays hidden";
}

TEST_F(Lifecycle, ShowingTwiceRepeatsTheSequence) {
    start();
    TVL& t = session->tvl();
    session->variables().write("Ch-1.intern_tvl<.tvl_anzmodus>", platform::Value(std::int16_t{2}));
    session->show();
    EXPECT_EQ(t.AnzeigeModus, 2) << "the show takes the last mode chosen";
    EXPECT_TRUE(t.Timer().enabled());
    EXPECT_TRUE(t.SollWert(1).visible());
}

TEST_F(Lifecycle, ResizeKeepsTheScaledDesignSize) {
    const struct {
        int resolution;
        double w, h;
    } cases[] = {{1280, 19200, 15360}, {1024, 15360, 11520}, {800, 12000, 9000}};
    for (const auto& c : cases) {
        scenario::PanelOptions o;
        o.resolution = c.resolution;
        start(o);
        TVL& t = session->tvl();
        t.Control().setWidth(5000);
        t.Control().setHeight(123);
        t.UserControl_Resize();
        EXPECT_EQ(t.Control().width(), c.w);
        EXPECT_EQ(t.Control().height(), c.h);
        t.Expansion().self().setWidth(1);
        t.Expansion().UserControl_Resize();
        EXPECT_EQ(t.Expansion().self().width(), 9630.0 * c.resolution / 1280);
        session.reset();
    }
}

TEST_F(Lifecycle, FourthModeKeyOnlyForAMachineWithADesignationText) {
    const struct {
        int machine;
        bool visible;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        scenario::PanelOptions o;
        o.machine = c.machine;
        start(o);
        EXPECT_EQ(session->tvl().TasteAnzeige(4).visible(), c.visible) << "machine " << c.machine;
        session.reset();
    }
}

TEST_F(Lifecycle, MissingPictureGivesOneMessageAndAnEmptyPicture) {
    std::filesystem::remove(project.file("Tavoline/Tavoline_Key2_1280.gif"));
    start();
    const auto& m = session->host().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Picture '" + project.path() + "/Tavoline/Tavoline_Key2_1280.gif' can not be loaded !");
    EXPECT_TRUE(session->tvl().TasteAnzeigeSym(2).picture().empty());
    EXPECT_TRUE(session->tvl().Timer().enabled()) << "the show runs to its end";
}

TEST_F(Lifecycle, MachineNumberBeyond16BitTextNumbersFailsOncePerKeyAndShow) {
    scenario::PanelOptions o;
    o.machine = 318;  // 318 * 100 + 1000 + key does not fit 16 bits
    start(o);
    const auto overflows = [&] {
        int n = 0;
        for (const auto& r : session->reports())
            if (r.number == 6 && r.procedure == "UserControl_Show") ++n;
        return n;
    };
    EXPECT_EQ(overflows(), 10);
    EXPECT_EQ(session->tvl().Fußzeile().key(1).textNumber, 0) << "the key keeps its previous text number";
    session->show();
    EXPECT_EQ(overflows(), 20);
    EXPECT_TRUE(session->tvl().Timer().enabled());
}

TEST_F(Lifecycle, TeardownStopsTheTimer) {
    start();
    TVL& t = session->tvl();
    t.UserControl_Terminate();
    EXPECT_FALSE(t.Timer().enabled());
}

}  // namespace
}  // namespace tavoline
