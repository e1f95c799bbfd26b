// Settings load and save of TVL on a copy of the example project: the footer layout read of every
// show, IniLesen and IniSchreiben.
#include <filesystem>
#include <fstream>

#include "config/preset_store.h"
#include "sqlite/sqlite_db.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
namespace sql = tavoline::platform::sqlite;

namespace tavoline {
namespace {

class SettingsLoadSave : public test::SessionTest {
protected:
    void ini(const std::string& text) {
        std::ofstream(project.file("Tavoline/Tavoline.ini"), std::ios::binary) << text;
    }
    void db(const std::string& sqlText) {
        fs::remove(project.file("Tavoline/Tavoline.db"));
        sql::Db d = sql::Db::neue(project.file("Tavoline/Tavoline.db"), 0);
        d.exec(sqlText.c_str());
    }
    std::vector<std::string> pass() {
        sql::Db d = sql::Db::nurLesen(project.file("Tavoline/Tavoline.db"), 0);
        sql::Stmt r(d, "SELECT Pass FROM PRESET_DEFS ORDER BY rowid");
        std::vector<std::string> v;
        while (r.step()) v.push_back(r.text(0));
        return v;
    }
    // Messages of this subsystem: not-found lookups and missing files other than pictures.
    std::vector<std::string> meldungen() {
        std::vector<std::string> v;
        for (const auto& m : session->host().messages())
            if (m.rfind("Section [", 0) == 0 || m.rfind("File '", 0) == 0) v.push_back(m);
        return v;
    }
    std::vector<platform::Report> berichte(const std::string& prozedur) {
        std::vector<platform::Report> v;
        for (const auto& r : session->reports())
            if (r.procedure == prozedur) v.push_back(r);
        return v;
    }
    TVL& tvl() { return session->tvl(); }
};

constexpr const char* kTabelle =
    "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, "
    "abs_max REAL, Min REAL, Max REAL, Pass INTEGER);";

TEST_F(SettingsLoadSave, ExampleProjectFooterAndLevels) {
    start({.machine = 1, .password = 3});
    const std::vector<std::pair<bool, std::string>> erwartet = {
        {true, "Standard\\F_Home_1280.gif"},  {true, "Standard\\F_Alarm_1280.gif"},
        {true, "Standard\\F_Key3_3_1280.gif"}, {true, "Standard\\F_engine_1280.gif"},
        {true, "Standard\\F_Print_1280.gif"}, {true, "Standard\\F_Trend_1280.gif"},
        {false, "Standard\\empty_1280.gif"},  {false, "Standard\\empty_1280.gif"},
        {false, "Standard\\empty_1280.gif"},  {false, "Standard\\empty_1280.gif"},
    };
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tvl().FußzeileTasten(i).Frei, erwartet[i - 1].first);
        EXPECT_EQ(tvl().FußzeileTasten(i).Bild, erwartet[i - 1].second);
        EXPECT_EQ(tvl().Fußzeile().key(i).textNumber, 1100 + i);
        // Every picture the settings name exists in the example project.
        EXPECT_TRUE(fs::is_regular_file(session->project().fullPath(tvl().FußzeileTasten(i).Bild)));
    }
    EXPECT_TRUE(meldungen().empty());
    EXPECT_EQ(tvl().PresetKopie(1).var_name, "Reset");
    EXPECT_EQ(tvl().PresetKopie(1).Pass, 2);
    EXPECT_TRUE(tvl().PresetKopie(1).Geladen);
    EXPECT_EQ(tvl().PresetKopie(2).var_name, "Sollwert");
    EXPECT_EQ(tvl().PresetKopie(2).Pass, 3);
    EXPECT_TRUE(tvl().PresetKopie(2).Geladen);
    EXPECT_TRUE(berichte("IniLesen").empty());
    EXPECT_TRUE(berichte("INI_Datenbank_Einlesen").empty());
}

TEST_F(SettingsLoadSave, MachineWithoutSectionGetsEmptyKeysAndOnlyTheF3Lookup) {
    ini("[Machine1]\r\nF1=TRUE\r\nF4=true\r\n[Footer]\r\nF1=Standard\\F_Home_1280.gif\r\n");
    start({.machine = 2, .password = 4});
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(tvl().FußzeileTasten(i).Frei);
        if (i != 3) EXPECT_EQ(tvl().FußzeileTasten(i).Bild, "Standard\\empty_1280.gif");
        EXPECT_EQ(tvl().Fußzeile().key(i).textNumber, 1200 + i);
    }
    EXPECT_EQ(tvl().FußzeileTasten(3).Bild, "4_1280.gif");
    const std::string pfad = session->project().fullPath("Tavoline\\Tavoline.ini");
    EXPECT_EQ(meldungen(), (std::vector<std::string>{"Section [Footer] or Entry 'F3' in file '" + pfad + "' not found"}));
}

TEST_F(SettingsLoadSave, KeyConfigurationFollowsTheBooleanRule) {
    ini("[Machine1]\r\nF1=yes\r\nF2=True\r\nF4=true\r\nF5=TRUE \r\nF6=TRUE\r\n[Footer]\r\nF2=b\r\nF3=k_\r\nF4=d\r\n");
    start({.machine = 1, .password = 0});
    EXPECT_FALSE(tvl().FußzeileTasten(1).Frei);
    EXPECT_TRUE(tvl().FußzeileTasten(2).Frei);
    EXPECT_EQ(tvl().FußzeileTasten(2).Bild, "b");
    EXPECT_FALSE(tvl().FußzeileTasten(3).Frei);
    EXPECT_EQ(tvl().FußzeileTasten(3).Bild, "k_0_1280.gif");  // key 3 always from F3
    EXPECT_TRUE(tvl().FußzeileTasten(4).Frei);
    EXPECT_FALSE(tvl().FußzeileTasten(5).Frei);
    // F6 is configured but has no picture: one message, an empty name.
    EXPECT_TRUE(tvl().FußzeileTasten(6).Frei);
    EXPECT_EQ(tvl().FußzeileTasten(6).Bild, "");
    ASSERT_EQ(meldungen().size(), 1u);
    EXPECT_NE(meldungen()[0].find("Entry 'F6'"), std::string::npos);
}

TEST_F(SettingsLoadSave, MissingSettingsFileGivesOnlyTheF3Message) {
    fs::remove(project.file("Tavoline/Tavoline.ini"));
    start({.machine = 1, .password = 2});
    for (int i = 1; i <= 10; ++i) EXPECT_FALSE(tvl().FußzeileTasten(i).Frei);
    EXPECT_EQ(tvl().FußzeileTasten(3).Bild, "2_1280.gif");
    ASSERT_EQ(meldungen().size(), 1u);
    EXPECT_EQ(meldungen()[0].rfind("Section [Footer] or Entry 'F3'", 0), 0u);
}

TEST_F(SettingsLoadSave, TooLongSettingsFileIsReportedByTheShow) {
    std::string text = "[Machine1]\r\nF1=TRUE\r\n[Footer]\r\nF1=a\r\nF3=k_\r\n";
    for (int i = 0; i < 5000; ++i) text += ";\r\n";
    ini(text);
    start({.machine = 1, .password = 1});
    const auto b = berichte("UserControl_Show");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0].number, 9);
    // The lines read before the failure still serve the lookups.
    EXPECT_TRUE(tvl().FußzeileTasten(1).Frei);
    EXPECT_EQ(tvl().FußzeileTasten(1).Bild, "a");
    EXPECT_FALSE(MService().IniOffen);
}

TEST_F(SettingsLoadSave, MissingDatabaseLeavesTheLevelsUnloaded) {
    fs::remove(project.file("Tavoline/Tavoline.db"));
    start({.machine = 1, .password = 5});
    const std::string pfad = session->project().fullPath("Tavoline\\Tavoline.db");
    EXPECT_EQ(meldungen(), (std::vector<std::string>{"File '" + pfad + "' can not be loaded !"}));
    EXPECT_FALSE(tvl().PresetKopie(1).Geladen);
    EXPECT_FALSE(tvl().PresetKopie(2).Geladen);
    EXPECT_FALSE(fs::exists(pfad));
}

TEST_F(SettingsLoadSave, SaveWritesTheEditedLevelIntoItsRow) {
    start({.machine = 1, .password = 5});
    tvl().PresetKopie(1).Pass = 5;
    tvl().IniSchreiben();
    EXPECT_EQ(pass(), (std::vector<std::string>{"5", "3"}));
    EXPECT_TRUE(berichte("INI_Datenbank_Schreiben").empty());
    tvl().IniLesen();
    EXPECT_EQ(tvl().PresetKopie(1).Pass, 5);
}

TEST_F(SettingsLoadSave, RowMissingForSollwertKeepsItsEntryAndWritesNoSuchRow) {
    db(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES ('0','Reset',0,0,0,0,0,2),('0','Sollwert',1,0,0,0,0,4);");
    start({.machine = 1, .password = 5});
    EXPECT_TRUE(tvl().PresetKopie(1).Geladen);
    EXPECT_FALSE(tvl().PresetKopie(2).Geladen);
    EXPECT_EQ(tvl().PresetKopie(2).Pass, 0);
    tvl().PresetKopie(2).Pass = 1;
    tvl().IniSchreiben();
    EXPECT_EQ(pass(), (std::vector<std::string>{"2", "4"}));
}

TEST_F(SettingsLoadSave, LastOfSeveralMatchingRowsIsUsedForLoadAndSave) {
    db(std::string(kTabelle) +
       "INSERT INTO PRESET_DEFS VALUES ('0','Reset',0,0,0,0,0,2),('0','Sollwert',0,0,0,0,0,3),"
       "('0','RESET',0,0,0,0,0,4);");
    start({.machine = 1, .password = 5});
    EXPECT_EQ(tvl().PresetKopie(1).Pass, 4);
    EXPECT_EQ(tvl().PresetKopie(1).Lesezeichen, 3);
    tvl().PresetKopie(1).Pass = 1;
    tvl().IniSchreiben();
    EXPECT_EQ(pass(), (std::vector<std::string>{"2", "3", "1"}));
}

// An entry that never held a loaded level is not written: a control started without its database
// cannot reset the levels of a database that appears later.
TEST_F(SettingsLoadSave, SaveWithoutLoadedLevelsLeavesTheDatabaseAlone) {
    const std::string datei = project.file("Tavoline/Tavoline.db");
    fs::rename(datei, datei + ".weg");
    start({.machine = 1, .password = 5});
    fs::rename(datei + ".weg", datei);
    tvl().IniSchreiben();
    EXPECT_EQ(pass(), (std::vector<std::string>{"2", "3"}));
}

// The database was replaced since the show (rows in another order): the level goes into the row of
// that name, not into whichever row now carries the old rowid.
TEST_F(SettingsLoadSave, SaveFollowsTheRowOfThatNameInAReplacedDatabase) {
    start({.machine = 1, .password = 5});
    ASSERT_EQ(tvl().PresetKopie(1).Lesezeichen, 1);
    db(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES ('0','Sollwert',0,0,0,0,0,3),('0','Reset',0,0,0,0,0,2);");
    tvl().PresetKopie(1).Pass = 4;
    tvl().IniSchreiben();
    EXPECT_EQ(pass(), (std::vector<std::string>{"3", "4"}));
}

}  // namespace
}  // namespace tavoline
