// The supervisor's access-level setup: opening the settings dialog from a row, its finish with the
// save into the preset database, its focus, and the setup mode against the present login.
#include <gtest/gtest.h>

#include "config/preset_store.h"
#include "mglobal/scaling.h"
#include "sqlite/sqlite_db.h"
#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using namespace platform;  // colours

class SettingsEntry : public test::SessionTest {
protected:
    // Example project: reset level 2, setpoint level 3 in Tavoline/Tavoline.db.
    void begin(int password = 5) {
        startStill({.password = password});
    }
    const FooterWidget::Key& key(int k) { return tvl().Fußzeile().key(k); }
    // The level stored in the database file for a preset name.
    std::int64_t stored(const char* name) {
        auto db = sqlite::Db::nurLesen(project.file("Tavoline/Tavoline.db"), 1000);
        sqlite::Stmt st(db, "SELECT Pass FROM PRESET_DEFS WHERE var_name = ?");
        st.bind(1, std::string_view(name));
        if (!st.step()) return -1;
        return st.ganzzahl(0);
    }
};

TEST_F(SettingsEntry, FooterKey4TogglesTheSetupModeOnlyAtLevel5) {
    const struct {
        int n, password;
        bool enabled;
    } cases[] = {{1, 5, true}, {2, 4, false}, {3, 0, false}};
    for (const auto& c : cases) {
        begin(c.password);
        TVL& t = tvl();
        EXPECT_EQ(key(4).enabled, c.enabled) << "case " << c.n;
        t.Fußzeile_TasteClick(4);  // also when the host delivers it to a disabled key
        EXPECT_EQ(t.PasswortModus, c.enabled) << "case " << c.n;
        EXPECT_EQ(key(4).colour, c.enabled ? kGruen : kGrau) << "case " << c.n;
        if (c.enabled) {
            EXPECT_EQ(key(4).picture, "Standard\\F_engine_1280.gif");
            run("footer 4");
            EXPECT_FALSE(t.PasswortModus);
            EXPECT_EQ(key(4).colour, kGrau);
        }
        session.reset();
    }
}

TEST_F(SettingsEntry, ResetLevelIsEditedInModeOneAndSavedToTheDatabase) {
    begin();
    TVL& t = tvl();
    ASSERT_EQ(stored("Reset"), 2);
    run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7");
    EXPECT_TRUE(t.IniEingabe().active && t.IniEingabe().visible());
    EXPECT_TRUE(t.IniEingabe().hasFocus);
    EXPECT_EQ(t.IniEingabe().level, 2) << "the level of \"Reset\"";
    EXPECT_EQ(t.IniEingabe().parameter1, "param_i1");
    EXPECT_EQ(t.IniEingabe().parameter2, "param_i2");
    EXPECT_EQ(t.IniEingabe().editedField, &t.SollWert(7));
    EXPECT_DOUBLE_EQ(t.IniEingabe().left(), 9600 * MGlobal().SkalierungX);
    EXPECT_EQ(t.PresetIndex, 1);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t.Tasten(i).backColor(), kGruen) << "key " << i;
    EXPECT_FALSE(key(10).enabled || key(11).enabled || key(4).enabled) << "footer locked";

    run("focus-away");
    EXPECT_TRUE(t.IniEingabe().hasFocus) << "focus cannot leave the open dialog";

    run("level 4\nfinish");
    EXPECT_FALSE(t.IniEingabe().active || t.IniEingabe().visible());
    EXPECT_EQ(t.PresetKopie(1).Pass, 4);
    EXPECT_EQ(stored("Reset"), 4);
    EXPECT_EQ(stored("Sollwert"), 3);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t.Tasten(i).backColor(), kGrau) << "key " << i;
    EXPECT_TRUE(key(11).enabled && key(4).enabled);
    EXPECT_EQ(key(4).colour, kGruen) << "the setup mode is still on";

    run("focus-away");
    EXPECT_FALSE(t.IniEingabe().hasFocus) << "a closed dialog may lose the focus";

    // Level 3 from now on is below the stored 4: the reset keys are disabled at once.
    run("var Ch-1.intern<.passwort> 3\ntick");
    for (int i = 1; i <= 24; ++i) EXPECT_FALSE(t.Tasten(i).enabled()) << "key " << i;
    run("var Ch-1.intern<.passwort> 4\ntick");
    for (int i = 1; i <= 24; ++i) EXPECT_TRUE(t.Tasten(i).enabled()) << "key " << i;
    EXPECT_FALSE(t.Tasten(25).enabled()) << "not in use";
    EXPECT_TRUE(session->reports().empty()) << session->reports().front().procedure;
}

TEST_F(SettingsEntry, SetpointLevelIsEditedInModeTwoAndFieldsFollowIt) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 3\nfooter 4\ntouch SollWert 20");
    ASSERT_TRUE(t.IniEingabe().active);
    EXPECT_EQ(t.PresetIndex, 2);
    EXPECT_EQ(t.IniEingabe().level, 3);
    EXPECT_DOUBLE_EQ(t.IniEingabe().left(), 9600 * MGlobal().SkalierungX - t.IniEingabe().width());
    for (int i = 1; i <= 30; ++i) {
        EXPECT_FALSE(t.SollWert(i).enabled()) << "field " << i;
        EXPECT_EQ(t.SollWert(i).backColor(), kGruen) << "field " << i;
    }
    run("level 1\nfinish");
    EXPECT_EQ(stored("Sollwert"), 1);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t.SollWert(i).backColor(), kGrau) << "field " << i;
    run("var Ch-1.intern<.passwort> 1\ntick");
    EXPECT_TRUE(t.SollWert(20).enabled()) << "level 1 suffices now";
    EXPECT_FALSE(t.SollWert(30).enabled()) << "not in use";
}

// A preset missing from the database refuses its action at every level; in the setup mode its
// rows take the supervisor's touch, and the finish makes its row.
TEST_F(SettingsEntry, MissingPresetFailsClosedUntilTheSupervisorSetsIt) {
    {
        auto db = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 1000);
        db.exec("DELETE FROM PRESET_DEFS WHERE var_name = 'Reset'");
    }
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 2");
    EXPECT_FALSE(t.PresetKopie(1).Geladen);
    for (int i = 1; i <= 30; ++i) EXPECT_FALSE(t.Tasten(i).enabled()) << "key " << i;
    run("footer 4");
    for (int i = 1; i <= 24; ++i) EXPECT_TRUE(t.Tasten(i).enabled()) << "setup mode, key " << i;
    run("touch Tasten 3");
    ASSERT_TRUE(t.IniEingabe().active);
    EXPECT_EQ(t.IniEingabe().level, 0);
    run("level 2\nfinish");
    EXPECT_TRUE(t.PresetKopie(1).Geladen);
    EXPECT_GT(t.PresetKopie(1).Lesezeichen, 0) << "the entry names its new row";
    for (int i = 1; i <= 24; ++i) EXPECT_TRUE(t.Tasten(i).enabled()) << "key " << i;
    EXPECT_EQ(stored("Reset"), 2) << "the row was made";
    EXPECT_EQ(stored("Sollwert"), 3);
}

// The new row cannot be made while another user holds the file: the level stays set in the control
// and the next finish makes the row.
TEST_F(SettingsEntry, NewRowThatCannotBeMadeComesWithTheNextFinish) {
    {
        auto db = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 1000);
        db.exec("DELETE FROM PRESET_DEFS WHERE var_name = 'Reset'");
    }
    begin();
    TVL& t = tvl();
    PresetWartezeitSetzen(0);
    run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 3\nlevel 4");
    {
        auto andere = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 0);
        andere.exec("BEGIN EXCLUSIVE");
        run("finish");
        andere.exec("ROLLBACK");
    }
    PresetWartezeitSetzen(2000);
    EXPECT_FALSE(session->reports().empty());
    EXPECT_EQ(stored("Reset"), -1);
    EXPECT_TRUE(t.PresetKopie(1).Geladen);
    EXPECT_EQ(t.PresetKopie(1).Pass, 4);
    EXPECT_EQ(t.PresetKopie(1).Lesezeichen, 0);
    run("touch Tasten 3\nfinish");
    EXPECT_EQ(stored("Reset"), 4);
}

// Leaving the setup mode closes the rows of a level that is still unknown again.
TEST_F(SettingsEntry, SetupModeOpensRowsWithoutALevelOnlyWhileItLasts) {
    {
        auto db = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 1000);
        db.exec("DELETE FROM PRESET_DEFS");
    }
    begin();
    TVL& t = tvl();
    const auto offen = [&](bool tasten) {
        int n = 0;
        for (int i = 1; i <= 30; ++i) n += (tasten ? t.Tasten(i) : t.SollWert(i)).enabled();
        return n;
    };
    const struct {
        const char* mode;
        bool tasten;
    } cases[] = {{"touch TasteAnzeige 2", true}, {"touch TasteAnzeige 3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        run(c.mode);
        EXPECT_EQ(offen(c.tasten), 0);
        run("footer 4");
        EXPECT_GT(offen(c.tasten), 0);
        run("footer 4");
        EXPECT_EQ(offen(c.tasten), 0);
        // The level drops while the setup mode is on: the rows close with it.
        run("footer 4\nvar Ch-1.intern<.passwort> 4\ntick");
        EXPECT_FALSE(t.PasswortModus);
        EXPECT_EQ(offen(c.tasten), 0);
        run("var Ch-1.intern<.passwort> 5\ntick");
    }
}

TEST_F(SettingsEntry, FinishWithoutChangeStillSavesBothEntries) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 2");
    // Another tool changes the database meanwhile; the finish writes the control's levels back.
    {
        auto db = sqlite::Db::vorhandene(project.file("Tavoline/Tavoline.db"), 1000);
        db.exec("UPDATE PRESET_DEFS SET Pass = 0");
    }
    run("finish");
    EXPECT_EQ(stored("Reset"), 2);
    EXPECT_EQ(stored("Sollwert"), 3);
    EXPECT_EQ(t.PresetKopie(1).Pass, 2);
}

TEST_F(SettingsEntry, ModeThreeAndOpenDialogsDoNothing) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 4\nfooter 4\ntouch Tasten 2");
    EXPECT_FALSE(t.IniEingabe().active);
    EXPECT_TRUE(session->project().requests().empty()) << "no information request in the setup mode";

    run("touch TasteAnzeige 2\ntouch Tasten 2");
    ASSERT_TRUE(t.IniEingabe().active);
    const auto* feld = t.IniEingabe().editedField;
    t.Sollwert_MouseDown(20, 0, 0, 0, 0);
    EXPECT_EQ(t.IniEingabe().editedField, feld);
    // Neither footer key 4 nor a display-mode key acts while the dialog is open.
    t.Fußzeile_TasteClick(4);
    EXPECT_TRUE(t.PasswortModus);
    t.TasteAnzeige_Click(3);
    EXPECT_EQ(t.AnzeigeModus, 1);
}

TEST_F(SettingsEntry, LogoutEndsTheSetupModeWithinOneTick) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 2\nfooter 4");
    ASSERT_TRUE(t.PasswortModus);
    run("var Ch-1.intern<.passwort> 1\ntick");
    EXPECT_FALSE(t.PasswortModus);
    EXPECT_EQ(key(4).colour, kGrau);
    EXPECT_FALSE(key(4).enabled);
    for (int i = 1; i <= 30; ++i) EXPECT_FALSE(t.Tasten(i).enabled()) << "reset needs level 2; key " << i;
    // A touch now acts on the row again, by the level 1 rules: the key is disabled.
    run("touch Tasten 7");
    EXPECT_FALSE(t.IniEingabe().active);
    EXPECT_FALSE(t.Wartungen(7).ResetAngefordert);
    // A lock and release does not bring the green back.
    t.FußzeileFreigabe(false);
    t.FußzeileFreigabe(true);
    EXPECT_EQ(key(4).colour, kGrau);
    EXPECT_FALSE(key(4).enabled);
}

TEST_F(SettingsEntry, LogoutWhileTheDialogIsOpenKeepsItUsableButStoresNothing) {
    begin();
    TVL& t = tvl();
    run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nvar Ch-1.intern<.passwort> 1\ntick");
    EXPECT_FALSE(t.PasswortModus);
    EXPECT_TRUE(t.IniEingabe().active && t.IniEingabe().visible()) << "the open dialog stays";
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t.Tasten(i).backColor(), kGruen) << "key " << i;
    run("level 0\nfinish");
    EXPECT_EQ(t.PresetKopie(1).Pass, 2) << "a finish without a supervisor logged in keeps the level";
    EXPECT_EQ(stored("Reset"), 2);
    EXPECT_FALSE(t.IniEingabe().active);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t.Tasten(i).backColor(), kGrau) << "key " << i;
    EXPECT_FALSE(key(4).enabled);
    EXPECT_EQ(key(4).colour, kGrau);
    EXPECT_TRUE(key(11).enabled);
}

TEST_F(SettingsEntry, LoginAsSupervisorEnablesKey4AtOnce) {
    begin(3);
    TVL& t = tvl();
    EXPECT_FALSE(key(4).enabled);
    run("var Ch-1.intern<.passwort> 5\ntick");
    EXPECT_TRUE(key(4).enabled);
    EXPECT_EQ(key(4).picture, "Standard\\F_engine_1280.gif");
    run("footer 4");
    EXPECT_TRUE(t.PasswortModus);
}

}  // namespace
}  // namespace tavoline
