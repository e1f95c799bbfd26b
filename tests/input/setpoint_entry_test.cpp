// A touch on a row in each display mode: interval entry, reset request, information request; the
// refusals; the enable states by access level; and the login taken afresh.
#include <gtest/gtest.h>

#include "mglobal/scaling.h"
#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using namespace platform;  // colours

class SetpointEntry : public test::SessionTest {
protected:
    // Example project: level 3, reset level 2, setpoint level 3; items 1..24 in use, 1..8 group 0,
    // 9..14 group 1, 15..19 group 2, 20..24 group 3.
    void begin(scenario::PanelOptions o = {}) {
        startStill(std::move(o));
    }
    std::int32_t plc(const char* member, int element) {
        const Value v = sim().readMember(member);
        return v.isArray() ? v.at(static_cast<std::size_t>(element)).toLong() : v.toLong();
    }
    const FooterWidget::Key& key(int k) { return tvl().Fußzeile().key(k); }
    std::vector<int> enabledKeys() {
        std::vector<int> out;
        for (int k = 1; k <= 11; ++k)
            if (key(k).enabled) out.push_back(k);
        return out;
    }
};

TEST_F(SetpointEntry, IntervalEntryPlacesTheDialogAndWritesOnOk) {
    const struct {
        int n, row, resolution;
        std::int32_t stored;  // 1234 entered
    } cases[] = {
        {1, 3, 1280, 12340},   // group 0, left column
        {2, 18, 1280, 12340},  // group 2, right column
        {3, 18, 1024, 12340},  // scaled panel
        {4, 10, 1280, 12340},  // group 1
        {5, 21, 1280, 1234},   // group 3 is stored as entered
    };
    for (const auto& c : cases) {
        begin({.resolution = c.resolution});
        TVL& t = tvl();
        const double top = t.Eingabemaske().top();
        const std::int32_t vorher = plc("tvl_vorgabe", c.row - 1);
        run("touch TasteAnzeige 3\ntouch SollWert " + std::to_string(c.row));
        const double anker = 9600 * MGlobal().SkalierungX;
        EXPECT_TRUE(t.Eingabemaske().active && t.Eingabemaske().visible()) << "case " << c.n;
        EXPECT_DOUBLE_EQ(t.Eingabemaske().left(), c.row <= 15 ? anker : anker - t.Eingabemaske().width()) << "case " << c.n;
        EXPECT_DOUBLE_EQ(t.Eingabemaske().top(), top) << "case " << c.n;
        EXPECT_EQ(t.Eingabemaske().editedField, &t.SollWert(c.row)) << "case " << c.n;
        EXPECT_EQ(t.SollWert(c.row).upperLimit(), "99999999") << "case " << c.n;
        for (int i = 1; i <= 30; ++i) EXPECT_FALSE(t.SollWert(i).enabled()) << "case " << c.n << " field " << i;
        EXPECT_TRUE(enabledKeys().empty()) << "case " << c.n;

        run("enter 1234");
        EXPECT_TRUE(t.BestaetigungOffen) << "case " << c.n;
        EXPECT_EQ(enabledKeys(), (std::vector<int>{10, 11})) << "case " << c.n;
        EXPECT_EQ(key(10).picture, "Standard\\OK.wmf") << "case " << c.n;
        EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf") << "case " << c.n;
        EXPECT_EQ(key(10).textNumber, 10000) << "case " << c.n;
        EXPECT_EQ(key(11).textNumber, 10000) << "case " << c.n;

        run("finish\ntick");
        EXPECT_FALSE(t.Eingabemaske().visible()) << "case " << c.n;
        EXPECT_TRUE(t.SollWert(1).enabled()) << "case " << c.n << ": fields follow the access rules again";
        EXPECT_EQ(t.SollWert(c.row).foreColor(), kDunkelgruen) << "case " << c.n << ": the entry stays marked";
        EXPECT_EQ(enabledKeys(), (std::vector<int>{10, 11})) << "case " << c.n << ": still pending";
        EXPECT_EQ(plc("tvl_vorgabe", c.row - 1), vorher) << "case " << c.n << ": nothing written before OK";

        run("footer 10");
        EXPECT_EQ(plc("tvl_vorgabe", c.row - 1), c.stored) << "case " << c.n;
        EXPECT_EQ(plc("tvl_aender", 0), 1) << "case " << c.n;
        EXPECT_FALSE(t.BestaetigungOffen) << "case " << c.n;
        EXPECT_TRUE(key(1).enabled) << "case " << c.n << ": footer released";
        EXPECT_TRUE(session->reports().empty()) << "case " << c.n << ": " << session->reports().front().procedure;
        session.reset();
    }
}

TEST_F(SetpointEntry, EscDiscardsTheEntryAndAnUnchangedFinishReleasesTheFooter) {
    begin();
    TVL& t = tvl();
    const std::int32_t vorher = plc("tvl_vorgabe", 2);
    run("touch TasteAnzeige 3\ntouch SollWert 3\nenter 999\nfinish\nfooter 11");
    EXPECT_EQ(plc("tvl_vorgabe", 2), vorher);
    EXPECT_EQ(plc("tvl_aender", 0), 0);
    EXPECT_EQ(t.SollWert(3).value(), vorher / 10);
    EXPECT_FALSE(t.Wartungen(3).VorgabeGeaendert);
    EXPECT_FALSE(t.WerteGeaendert);
    EXPECT_EQ(key(10).picture, "Standard\\empty_1280.gif");
    EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(key(10).textNumber, 1110);
    EXPECT_EQ(key(11).textNumber, 1111);
    EXPECT_EQ(enabledKeys(), (std::vector<int>{1, 2, 3, 5, 6, 11}));

    run("touch SollWert 4\nfinish");
    EXPECT_FALSE(t.BestaetigungOffen);
    EXPECT_TRUE(t.Wartungen(4).VorgabeGeaendert) << "stays set until the next full read or write";
    EXPECT_EQ(enabledKeys(), (std::vector<int>{1, 2, 3, 5, 6, 11}));
    EXPECT_TRUE(t.SollWert(4).enabled());
}

TEST_F(SetpointEntry, ResetRequestInModeOneWritesBit15OnOk) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 2\ntouch Tasten 5");
    EXPECT_EQ(t.Tasten(5).foreColor(), kDunkelgruen);
    EXPECT_TRUE(t.Wartungen(5).ResetAngefordert);
    EXPECT_EQ(enabledKeys(), (std::vector<int>{10, 11}));
    EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
    EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf");
    EXPECT_EQ(key(10).textNumber, 10000);
    run("tick 2");
    EXPECT_TRUE(t.Wartungen(5).ResetAngefordert) << "refresh reads keep the request";
    run("footer 10");
    EXPECT_EQ(plc("tvl_bits", 4), -32768 + 1);
    EXPECT_EQ(plc("tvl_aender", 0), 1);
    EXPECT_EQ(t.Tasten(5).foreColor(), kSchwarz);
}

TEST_F(SetpointEntry, ResetRequestInModeZeroAndEscDiscardsIt) {
    begin();
    TVL& t = tvl();
    ASSERT_EQ(t.AnzeigeModus, 0);
    t.Tasten_Click(7);  // a click on the (hidden) row key, as the host may deliver it
    EXPECT_TRUE(t.Wartungen(7).ResetAngefordert);
    EXPECT_TRUE(t.BestaetigungOffen);
    run("footer 11");
    EXPECT_FALSE(t.Wartungen(7).ResetAngefordert);
    EXPECT_EQ(plc("tvl_bits", 6), 1);
    EXPECT_EQ(t.Tasten(7).foreColor(), kSchwarz);
}

TEST_F(SetpointEntry, InformationRequestOnlyOnRowsOneToSix) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 4");  // machine 1's designation text exists: the fourth key is shown
    ASSERT_EQ(t.AnzeigeModus, 3);
    for (int row = 7; row <= 30; ++row) t.Sollwert_MouseDown(static_cast<std::int16_t>(row), 0, 0, 0, 0);
    EXPECT_TRUE(session->project().requests().empty());
    EXPECT_FALSE(t.WerteGeaendert);
    EXPECT_TRUE(key(1).enabled);
    run("touch Tasten 4");
    EXPECT_EQ(session->variables().read("Ch-1.intern_tvl<.tvl_interval>").toLong(), 4);
    EXPECT_EQ(session->project().requests(), (std::vector<std::int32_t>{2110}));
    EXPECT_FALSE(t.WerteGeaendert);
    EXPECT_TRUE(key(1).enabled);
}

// With the change permission withdrawn, every touch only shows the refusal text.
TEST_F(SetpointEntry, WithoutChangePermissionEveryTouchIsRefused) {
    const struct {
        int n, mode;
        bool setup;
    } cases[] = {{1, 0, false}, {2, 1, false}, {3, 2, false}, {4, 3, false}, {5, 1, true}, {6, 2, true}};
    for (const auto& c : cases) {
        begin({.password = 5});
        TVL& t = tvl();
        run("touch TasteAnzeige " + std::to_string(c.mode + 1));
        if (c.setup) run("footer 4");
        ASSERT_EQ(t.PasswortModus, c.setup) << "case " << c.n;
        session->project().setChangePermission(0);
        t.model().takeWrites();
        t.Sollwert_MouseDown(4, 0, 0, 0, 0);
        EXPECT_EQ(session->host().messages(), (std::vector<std::string>{"Changes are not permitted on this panel."}))
            << "case " << c.n;
        EXPECT_FALSE(t.AenderungErlaubt) << "case " << c.n;
        EXPECT_EQ(t.model().takeWrites(), 0u) << "case " << c.n << ": nothing on the screen changed";
        EXPECT_FALSE(t.WerteGeaendert || t.Wartungen(4).ResetAngefordert || t.Wartungen(4).VorgabeGeaendert)
            << "case " << c.n;
        EXPECT_FALSE(t.Eingabemaske().active || t.IniEingabe().active) << "case " << c.n;
        EXPECT_TRUE(session->project().requests().empty()) << "case " << c.n;
        session->project().setChangePermission(1);
        t.Sollwert_MouseDown(4, 0, 0, 0, 0);
        EXPECT_EQ(session->host().messages().size(), 1u) << "case " << c.n << ": permission taken afresh";
        session.reset();
    }
}

TEST_F(SetpointEntry, TouchWhileADialogOrTheTileIsOpenDoesNothing) {
    const struct {
        int n;
        const char* opening;
    } cases[] = {
        {1, "touch TasteAnzeige 3\ntouch SollWert 3"},             // input dialog
        {2, "touch TasteAnzeige 2\nfooter 4\ntouch Tasten 3"},      // settings dialog
        {3, "touch TasteAnzeige 2\ntouch Weiter 3"},               // the tile
    };
    for (const auto& c : cases) {
        begin({.password = 5});
        TVL& t = tvl();
        run(c.opening);
        for (const bool setup : {false, true}) {
            t.PasswortModus = setup;
            t.model().takeWrites();
            for (int row : {5, 20}) t.Sollwert_MouseDown(static_cast<std::int16_t>(row), 0, 0, 0, 0);
            EXPECT_EQ(t.model().takeWrites(), 0u) << "case " << c.n << " setup " << setup;
            EXPECT_TRUE(session->host().messages().empty()) << "case " << c.n;
            EXPECT_FALSE(t.Wartungen(5).ResetAngefordert || t.Wartungen(5).VorgabeGeaendert) << "case " << c.n;
        }
        session.reset();
    }
}

TEST_F(SetpointEntry, EingabeDarstellenByAccessLevel) {
    begin();
    TVL& t = tvl();
    const struct {
        int n;
        std::int16_t stufe, sollwertPass;
        bool geladen;
        bool enabled;
        std::uint32_t colour;
    } cases[] = {
        {1, 2, 3, true, false, kDunkelgrau}, {2, 3, 3, true, true, kSchwarz}, {3, 5, 3, true, true, kSchwarz},
        {4, 5, 0, false, false, kDunkelgrau},  // a level never loaded refuses everyone
    };
    for (const auto& c : cases) {
        t.PasswortStufe = c.stufe;
        t.PresetKopie(2).Pass = c.sollwertPass;
        t.PresetKopie(2).Geladen = c.geladen;
        t.PresetKopie(1).Geladen = c.geladen;
        t.EingabeDarstellen(false);
        for (int i : {1, 24}) {
            EXPECT_EQ(t.SollWert(i).enabled(), c.enabled) << "case " << c.n << " field " << i;
            EXPECT_EQ(t.SollWert(i).foreColor(), c.colour) << "case " << c.n << " field " << i;
            EXPECT_EQ(t.Tasten(i).enabled(), c.geladen) << "case " << c.n << " key " << i;
        }
        EXPECT_FALSE(t.SollWert(25).enabled()) << "case " << c.n << ": not in use";
        EXPECT_FALSE(t.Tasten(25).enabled()) << "case " << c.n << ": not in use";
    }
    // A pending entry keeps its green only with MitGruen.
    t.Wartungen(2).VorgabeGeaendert = true;
    t.SollWert(2).setForeColor(kDunkelgruen);
    t.EingabeDarstellen(true);
    EXPECT_EQ(t.SollWert(2).foreColor(), kDunkelgruen);
    EXPECT_TRUE(t.SollWert(2).enabled());
    t.EingabeDarstellen(false);
    EXPECT_EQ(t.SollWert(2).foreColor(), kSchwarz);
    EXPECT_TRUE(t.SollWert(2).enabled()) << "a pending entry stays editable";
}

TEST_F(SetpointEntry, LogoutDisablesAtTheNextTickAndATouchAimedAtTheOldRowsIsDropped) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 3");
    ASSERT_TRUE(t.SollWert(3).enabled());
    run("var Ch-1.intern<.passwort> 2\ntick");
    EXPECT_EQ(t.PasswortStufe, 2);
    EXPECT_FALSE(t.SollWert(3).enabled());
    EXPECT_EQ(t.SollWert(3).foreColor(), kDunkelgrau);

    run("var Ch-1.intern<.passwort> 0\ntouch TasteAnzeige 2");
    ASSERT_TRUE(t.Tasten(5).enabled()) << "the tick has not yet come";
    run("touch Tasten 5");
    EXPECT_FALSE(t.Wartungen(5).ResetAngefordert);
    EXPECT_FALSE(t.Tasten(5).enabled());
    EXPECT_TRUE(key(1).enabled);
}

TEST_F(SetpointEntry, LoginChangeWhileTheInputDialogIsOpenKeepsItOpen) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 3\ntouch SollWert 3\nvar Ch-1.intern<.passwort> 2\ntick");
    EXPECT_EQ(t.PasswortStufe, 2);
    EXPECT_TRUE(t.Eingabemaske().active);
    for (int i = 1; i <= 30; ++i) EXPECT_FALSE(t.SollWert(i).enabled()) << "field " << i;
    run("enter 50\nfinish");
    EXPECT_TRUE(t.SollWert(3).enabled()) << "the pending entry stays editable";
    EXPECT_FALSE(t.SollWert(4).enabled()) << "the rest follows the new level";
    EXPECT_EQ(enabledKeys(), (std::vector<int>{10, 11}));
}

}  // namespace
}  // namespace tavoline
