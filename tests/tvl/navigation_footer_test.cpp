// The footer: lock and release with the saved colours, and what keys 4, 10 and 11 do.
#include <gtest/gtest.h>

#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using namespace platform;  // colours

class FooterTest : public test::SessionTest {
protected:
    void begin(int password) {
        startStill({.password = password});
    }
    struct Key {
        bool enabled;
        std::uint32_t colour;
        std::int16_t textNumber;
        std::string picture;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys() {
        std::vector<Key> out;
        for (int k = 1; k <= 11; ++k) {
            const auto& x = tvl().Fußzeile().key(k);
            out.push_back({x.enabled, x.colour, x.textNumber, x.picture});
        }
        return out;
    }
};

TEST_F(FooterTest, LockAndReleaseRestoreEveryColour) {
    const struct {
        int n, password;
        bool setup;
    } cases[] = {{1, 3, false}, {2, 5, false}, {3, 5, true}};
    for (const auto& c : cases) {
        begin(c.password);
        TVL& t = tvl();
        FooterWidget& f = t.Fußzeile();
        if (c.setup) run("footer 4");
        // The host colours some keys; key 4 is green in the setup mode.
        for (int k : {1, 6, 9, 10}) f.setKeyColour(static_cast<std::uint8_t>(k), 0x102030u * static_cast<std::uint32_t>(k));
        const auto before = keys();
        t.FußzeileFreigabe(false);
        for (int k = 1; k <= 11; ++k) {
            EXPECT_FALSE(f.key(k).enabled) << "case " << c.n << " key " << k;
            EXPECT_EQ(f.key(k).colour, kGrau) << "case " << c.n << " key " << k;
        }
        t.FußzeileFreigabe(true);
        const auto after = keys();
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(after[k - 1].colour, before[k - 1].colour) << "case " << c.n << " key " << k;
        EXPECT_EQ(after[3].colour, c.setup ? kGruen : kGrau) << "case " << c.n;
        EXPECT_EQ(after[3].enabled, c.password == 5) << "case " << c.n << ": key 4 only at level 5";
        EXPECT_FALSE(after[8].enabled) << "case " << c.n << ": key 9 stays as it was";
        EXPECT_TRUE(after[10].enabled) << "case " << c.n << ": key 11 after every release";
        for (int k : {1, 2, 3, 5, 6}) EXPECT_TRUE(after[k - 1].enabled) << "case " << c.n << " key " << k;
        for (int k : {7, 8, 10}) EXPECT_FALSE(after[k - 1].enabled) << "case " << c.n << ": key " << k << " not configured";

        t.FußzeileFreigabe(true);
        EXPECT_EQ(keys(), after) << "case " << c.n << ": a second release changes nothing";
        session.reset();
    }
}

TEST_F(FooterTest, Key9EnabledByTheHostStaysEnabled) {
    begin(3);
    TVL& t = tvl();
    t.Fußzeile().setKeyEnabled(9, true);
    t.FußzeileFreigabe(true);
    EXPECT_TRUE(t.Fußzeile().key(9).enabled);
}

TEST_F(FooterTest, Keys4_10_11OutsideTheirSituationDoLittle) {
    begin(5);
    TVL& t = tvl();
    const auto before = keys();
    t.Fußzeile_TasteClick(11);  // no confirmation pending
    EXPECT_EQ(keys(), before);
    t.BestaetigungOffen = true;
    t.Fußzeile_TasteClick(10);  // nothing changed: only clears the pending flag
    EXPECT_FALSE(t.BestaetigungOffen);
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(dynamic_cast<SimulatedPlc&>(session->plc()).readMember("tvl_aender").toLong(), 0);

    // Key 4 does nothing while a confirmation is pending or a dialog is open.
    t.BestaetigungOffen = true;
    t.Fußzeile_TasteClick(4);
    EXPECT_FALSE(t.PasswortModus);
    t.BestaetigungOffen = false;
    for (bool* aktiv : {&t.Eingabemaske().active, &t.IniEingabe().active}) {
        *aktiv = true;
        t.Fußzeile_TasteClick(4);
        EXPECT_FALSE(t.PasswortModus);
        *aktiv = false;
    }
    t.Fußzeile_TasteClick(4);
    EXPECT_TRUE(t.PasswortModus);
}

TEST_F(FooterTest, ConfirmationEndRestoresKeys10And11) {
    begin(3);
    TVL& t = tvl();
    t.Eingabemaske_EingabeAenderung();
    ASSERT_EQ(t.Fußzeile().key(10).picture, "Standard\\OK.wmf");
    t.Fußzeile().setKeyColour(10, kGruen);
    t.WerteLesen(false);
    const auto& k10 = t.Fußzeile().key(10);
    EXPECT_FALSE(t.WerteGeaendert);
    EXPECT_EQ(k10.picture, "Standard\\empty_1280.gif");
    EXPECT_EQ(k10.colour, kGrau);
    EXPECT_FALSE(k10.enabled) << "key 10 is not configured on machine 1";
    EXPECT_EQ(t.FußzeileFarben(10), static_cast<std::int32_t>(kGrau));
    EXPECT_EQ(k10.textNumber, 1110);
    EXPECT_EQ(t.Fußzeile().key(11).picture, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(t.Fußzeile().key(11).textNumber, 1111);
}

TEST_F(FooterTest, ConfirmationEndTextNumbersOverflowForLargeMachineNumbers) {
    begin(3);
    TVL& t = tvl();
    t.MaschinenNummer = 318;  // 318 * 100 + 1010 does not fit 16 bits
    session->reports().clear();
    t.Eingabemaske_EingabeAenderung();
    t.WerteLesen(false);
    EXPECT_EQ(t.Fußzeile().key(10).textNumber, 10000) << "keeps its previous number";
    int overflows = 0;
    for (const auto& r : session->reports())
        if (r.number == 6 && r.procedure == "WerteLesen") ++overflows;
    EXPECT_EQ(overflows, 2) << "one per key";
}

}  // namespace
}  // namespace tavoline
