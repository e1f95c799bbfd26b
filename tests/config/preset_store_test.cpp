// The preset store on real SQLite files: matching, copying field by field, the write-back, and
// files that are missing, no database, without the table, locked or damaged.
#include <filesystem>
#include <optional>
#include <functional>
#include <fstream>
#include <sstream>

#include "config/preset_store.h"
#include "sqlite/sqlite_db.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
namespace sql = tavoline::platform::sqlite;

namespace tavoline {
namespace {

constexpr const char* kName = "Tavoline\\Tavoline.db";
constexpr const char* kTabelle =
    "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, "
    "abs_max REAL, Min REAL, Max REAL, Pass INTEGER, Kommentar TEXT);";

class PresetStore : public test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        fs::create_directories(root + "/Tavoline");
        pfad = root + "/Tavoline/Tavoline.db";
        MService().PresetAnzahl = 0;
        for (auto& e : MService().PresetDefs) e = PresetDef{};
        PresetWartezeitSetzen(0);  // a lock fails at once; nothing here waits
    }
    void TearDown() override {
        PresetWartezeitSetzen(2000);
        RuntimeTest::TearDown();
    }
    void anlegen(const std::string& sqlText) {
        sql::Db db = sql::Db::neue(pfad, 0);
        db.exec(sqlText.c_str());
    }
    std::string bytes() const {
        std::ifstream f(pfad, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // One column of the rows in rowid order, as text ("NULL" for none).
    std::vector<std::string> spalte(const std::string& name) {
        sql::Db db = sql::Db::nurLesen(pfad, 0);
        sql::Stmt r(db, "SELECT " + name + " FROM PRESET_DEFS ORDER BY rowid");
        std::vector<std::string> v;
        while (r.step()) v.push_back(r.typ(0) == sql::Typ::Null ? "NULL" : r.text(0));
        return v;
    }
    PresetDef& e(int i) { return MService().PresetDefs(i); }
    Integer laden(const std::string& typ = "0", const std::string& variable = "alle") {
        return INI_Datenbank_Einlesen(rt, kName, typ, variable);
    }
    std::string pfad;
};

const std::string kBeispiel = std::string(kTabelle) +
    "INSERT INTO PRESET_DEFS VALUES ('0', 'Reset', 0, 1, 10, 2, 9, 3, 'a');"
    "INSERT INTO PRESET_DEFS VALUES ('0', 'Sollwert', 0, 0, 100, 5, 50, 4, 'b');"
    "INSERT INTO PRESET_DEFS VALUES ('1', 'Reset', 0, 0, 0, 0, 0, 1, 'c');";

TEST_F(PresetStore, ExampleTableLoadsMachineTypeZero) {
    anlegen(kBeispiel);
    EXPECT_EQ(laden(), 2);
    EXPECT_EQ(MService().PresetAnzahl, 2);
    EXPECT_EQ(INI_Daten_Lesen("RESET", 0), 1);
    EXPECT_EQ(INI_Daten_Lesen("sollwert", 0), 2);
    EXPECT_EQ(INI_Daten_Lesen("Reset", 1), -1);
    const PresetDef& r = e(1);
    EXPECT_EQ(r.Lesezeichen, 1);
    EXPECT_EQ(r.var_name, "Reset");
    EXPECT_EQ(r.offset_or_bitno, 0);
    EXPECT_EQ(r.abs_min, 1);
    EXPECT_EQ(r.abs_max, 10);
    EXPECT_EQ(r.Min, 2);
    EXPECT_EQ(r.Max, 9);
    EXPECT_EQ(r.Pass, 3);
    EXPECT_TRUE(r.Geladen);
    EXPECT_EQ(e(2).Lesezeichen, 2);
    EXPECT_EQ(e(2).Pass, 4);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(PresetStore, MatchingRules) {
    struct Fall {
        const char* was;
        std::string zeilen;
        const char* typ;
        const char* variable;
        int anzahl;
        const char* tabelle = kTabelle;
    };
    const char* zahlenTyp =
        "CREATE TABLE PRESET_DEFS (machine_type REAL, var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, "
        "abs_max REAL, Min REAL, Max REAL, Pass INTEGER, Kommentar TEXT);";
    const std::vector<Fall> faelle = {
        {"'Alle' is a name, not all rows", "('0','Reset',0,0,0,0,0,1,''),('0','Alle',0,0,0,0,0,1,'')", "0", "Alle", 1},
        {"'ALLE' is a name too", "('0','Reset',0,0,0,0,0,1,'')", "0", "ALLE", 0},
        {"the name is compared with letter case", "('0','Reset',0,0,0,0,0,1,'')", "0", "reset", 0},
        {"one name", "('0','Reset',0,0,0,0,0,1,''),('0','Sollwert',0,0,0,0,0,1,'')", "0", "Sollwert", 1},
        {"a numeric machine type compares as a number", "(0,'Reset',0,0,0,0,0,1,''),('0.0','X',0,0,0,0,0,1,''),(1,'Y',0,0,0,0,0,1,'')",
         "0", "alle", 2, zahlenTyp},
        {"a text machine type compares as text", "('0.0','Reset',0,0,0,0,0,1,''),(' 0','X',0,0,0,0,0,1,'')", "0",
         "alle", 0},
        {"a numeric column and a request that is no number", "(0,'Reset',0,0,0,0,0,1,'')", "x", "alle", 0, zahlenTyp},
        {"a text in a numeric column compares as text", "('x','Reset',0,0,0,0,0,1,'')", "x", "alle", 1, zahlenTyp},
        {"an empty machine type never matches", "(NULL,'Reset',0,0,0,0,0,1,'')", "0", "alle", 0},
        {"an empty name does not match a name", "('0',NULL,0,0,0,0,0,1,'')", "0", "Reset", 0},
        {"nothing matches", "('1','Reset',0,0,0,0,0,1,'')", "0", "alle", 0},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove(pfad);
        anlegen(std::string(f.tabelle) + "INSERT INTO PRESET_DEFS VALUES " + f.zeilen + ";");
        EXPECT_EQ(laden(f.typ, f.variable), f.anzahl);
        EXPECT_EQ(MService().PresetAnzahl, f.anzahl);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(PresetStore, EmptyNameMatchesAllAndIsReported) {
    anlegen(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES ('0', NULL, 0, 0, 0, 0, 0, 1, '');");
    e(1).var_name = "vorher";
    EXPECT_EQ(laden(), 1);
    EXPECT_EQ(e(1).var_name, "vorher");  // the field keeps its previous content
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Einlesen");
    EXPECT_EQ(reports[0].number, 94);
}

TEST_F(PresetStore, LastDuplicateWins) {
    anlegen(std::string(kTabelle) +
            "INSERT INTO PRESET_DEFS VALUES ('0','Reset',0,0,0,0,0,1,''),('0','Reset',1,0,0,0,0,2,''),"
            "('0','RESET',0,0,0,0,0,3,'');");
    EXPECT_EQ(laden(), 3);
    EXPECT_EQ(INI_Daten_Lesen("Reset", 0), 3);
    EXPECT_EQ(INI_Daten_Lesen("Reset", 1), 2);
}

TEST_F(PresetStore, NoMatchLeavesNothingToFindOrWrite) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    const std::string vorher = bytes();
    EXPECT_EQ(laden("7"), 0);
    EXPECT_EQ(MService().PresetAnzahl, 0);
    EXPECT_EQ(INI_Daten_Lesen("Reset", 0), -1);
    INI_Datenbank_Schreiben(rt, kName, "alle");
    EXPECT_EQ(bytes(), vorher);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PresetStore, ValuesThatCannotBeConvertedKeepThePreviousContent) {
    struct Fall {
        const char* was;
        const char* zeile;
        double PresetDef::*feld;  // or null for Pass
        int nummer;
    };
    const std::vector<Fall> faelle = {
        {"empty Pass", "('0','Reset',0,1,2,3,4,NULL,'')", nullptr, 94},
        {"Pass beyond 16 bits", "('0','Reset',0,1,2,3,4,40000,'')", nullptr, 6},
        {"Pass as text that is no number", "('0','Reset',0,1,2,3,4,'hoch','')", nullptr, 13},
        {"empty abs_max", "('0','Reset',0,1,NULL,3,4,5,'')", &PresetDef::abs_max, 94},
        {"text Min", "('0','Reset',0,1,2,'x',4,5,'')", &PresetDef::Min, 13},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove(pfad);
        reports.clear();
        anlegen(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES " + f.zeile + ";");
        e(1) = PresetDef{};
        e(1).Pass = 7;
        e(1).Geladen = true;
        e(1).abs_max = -1;
        e(1).Min = -1;
        EXPECT_EQ(laden(), 1);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Einlesen");
        EXPECT_EQ(reports[0].number, f.nummer);
        EXPECT_EQ(e(1).var_name, "Reset");  // the other fields are loaded
        if (f.feld) {
            EXPECT_EQ(e(1).*f.feld, -1);
            EXPECT_EQ(e(1).Pass, 5);
            EXPECT_TRUE(e(1).Geladen);
        } else {
            EXPECT_EQ(e(1).Pass, 7);
            EXPECT_FALSE(e(1).Geladen);  // an unread level is no loaded level
            EXPECT_EQ(e(1).abs_max, 2);
        }
    }
}

TEST_F(PresetStore, NumbersStoredAsTextAreConverted) {
    anlegen(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES ('0','Reset',' 2 ','1.5',2,3,4,'4.5','');");
    EXPECT_EQ(laden(), 1);
    EXPECT_EQ(e(1).offset_or_bitno, 2);
    EXPECT_EQ(e(1).abs_min, 1.5);
    EXPECT_EQ(e(1).Pass, 4);  // half to even
    EXPECT_TRUE(reports.empty());
}

TEST_F(PresetStore, MoreThan350MatchesKeepTheFirst350) {
    std::string s = std::string(kTabelle) + "BEGIN;";
    for (int i = 1; i <= 360; ++i) s += "INSERT INTO PRESET_DEFS VALUES ('0','P" + std::to_string(i) + "',0,0,0,0,0,1,'');";
    anlegen(s + "COMMIT;");
    EXPECT_EQ(laden(), 350);
    EXPECT_EQ(MService().PresetAnzahl, 350);
    EXPECT_EQ(e(350).var_name, "P350");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Einlesen");
}

TEST_F(PresetStore, WriteChangesOnlyTheSixColumnsOfTheLoadedRow) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    e(2).Pass = 1;
    e(2).Max = 77;
    e(2).var_name = "Anders";  // never written
    INI_Datenbank_Schreiben(rt, kName, "alle");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"3", "1", "1"}));
    EXPECT_EQ(spalte("Max"), (std::vector<std::string>{"9.0", "77.0", "0.0"}));
    EXPECT_EQ(spalte("var_name"), (std::vector<std::string>{"Reset", "Sollwert", "Reset"}));
    EXPECT_EQ(spalte("machine_type"), (std::vector<std::string>{"0", "0", "1"}));
    EXPECT_EQ(spalte("Kommentar"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PresetStore, WriteByNameTouchesOnlyThatName) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    e(1).Pass = 5;
    e(2).Pass = 5;
    INI_Datenbank_Schreiben(rt, kName, "RESET");
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"5", "4", "1"}));
}

TEST_F(PresetStore, WriteSkipsALevelThatWasNotRead) {
    anlegen(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES ('0','Reset',0,0,0,0,0,NULL,'');");
    ASSERT_EQ(laden(), 1);
    INI_Datenbank_Schreiben(rt, kName, "alle");
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"NULL"}));
}

TEST_F(PresetStore, WriteIntoADeletedRowIsReportedAndTheOthersAreWritten) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    anlegen("DELETE FROM PRESET_DEFS WHERE rowid = 1;");
    e(2).Pass = 0;
    INI_Datenbank_Schreiben(rt, kName, "alle");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Schreiben");
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"0", "1"}));
}

// A preset that had no row at its load (a level the supervisor set) gets one in the write.
PresetDef neuerPreset(const char* name, std::int16_t pass) {
    PresetDef d;
    d.var_name = name;
    d.Pass = pass;
    d.Geladen = true;
    return d;
}

TEST_F(PresetStore, PresetWithoutARowGetsOneInTheWrite) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    e(1).Pass = 5;
    ASSERT_EQ(INI_Preset_Anfuegen(neuerPreset("Neu", 4)), 3);
    EXPECT_EQ(MService().PresetAnzahl, 3);
    INI_Datenbank_Schreiben(rt, kName, "alle");
    EXPECT_EQ(spalte("var_name").size(), 3u) << "without a machine type for new rows none is made";
    INI_Datenbank_Schreiben(rt, kName, "alle", "0");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(spalte("var_name"), (std::vector<std::string>{"Reset", "Sollwert", "Reset", "Neu"}));
    EXPECT_EQ(spalte("machine_type"), (std::vector<std::string>{"0", "0", "1", "0"}));
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"5", "4", "1", "4"}));
    EXPECT_EQ(spalte("Kommentar"), (std::vector<std::string>{"a", "b", "c", "NULL"}));
    EXPECT_EQ(e(3).Lesezeichen, 4) << "the entry takes its row's identity";
    // Written again, it goes into that row.
    e(3).Pass = 1;
    INI_Datenbank_Schreiben(rt, kName, "alle", "0");
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"5", "4", "1", "1"}));
    ASSERT_EQ(laden(), 3);
    EXPECT_EQ(INI_Daten_Lesen("Neu", 0), 3);
}

// Every way the new row can fail: nothing half-written, nothing doubled, the failure reported.
TEST_F(PresetStore, NewRowFailures) {
    const std::string pflicht =
        "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, "
        "abs_max REAL, Min REAL, Max REAL, Pass INTEGER, Pflicht TEXT NOT NULL);"
        "INSERT INTO PRESET_DEFS VALUES ('0', 'Sollwert', 0, 0, 100, 5, 50, 4, 'x');";
    struct Fall {
        const char* was;
        std::string tabelle;
        std::function<void()> nachDemLaden;  // what happens between the load and the write
        std::vector<std::string> pass;       // Pass column afterwards, in rowid order
        std::vector<std::string> absMax;
        int berichte;
    };
    std::optional<sql::Db> andere;
    const Fall faelle[] = {
        {"a row of that name came in since the load", kBeispiel,
         [&] { anlegen("INSERT INTO PRESET_DEFS VALUES ('0', 'Neu', 0, 0, 70, 0, 0, 1, 'd');"); },
         {"3", "0", "1", "2"}, {"10.0", "100.0", "0.0", "70.0"}, 0},
        {"the table refuses the row", pflicht, [] {}, {"0"}, {"100.0"}, 1},
        {"another user holds the file", kBeispiel,
         [&] {
             andere.emplace(sql::Db::vorhandene(pfad, 0));
             andere->exec("BEGIN EXCLUSIVE");
         },
         {"3", "4", "1"}, {"10.0", "100.0", "0.0"}, 1},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove(pfad);
        anlegen(f.tabelle);
        reports.clear();
        laden();
        // The loaded row with a changed level, written in the same transaction as the new one.
        e(INI_Daten_Lesen("Sollwert", 0)).Pass = 0;
        const Integer k = INI_Preset_Anfuegen(neuerPreset("Neu", 2));
        f.nachDemLaden();
        INI_Datenbank_Schreiben(rt, kName, "alle", "0");
        andere.reset();
        EXPECT_EQ(static_cast<int>(reports.size()), f.berichte);
        for (const auto& r : reports) EXPECT_EQ(r.procedure, "INI_Datenbank_Schreiben");
        EXPECT_EQ(spalte("Pass"), f.pass);
        EXPECT_EQ(spalte("abs_max"), f.absMax);
        EXPECT_EQ(e(k).Lesezeichen, 0) << "no row of its own was made";
    }
}

TEST_F(PresetStore, FullStoreTakesNoNewPreset) {
    MService().PresetAnzahl = 350;
    EXPECT_THROW(INI_Preset_Anfuegen(neuerPreset("Neu", 2)), Failure);
    EXPECT_EQ(MService().PresetAnzahl, 350);
}

TEST_F(PresetStore, MissingFileShowsTheMessageAndCreatesNothing) {
    e(1).Pass = 3;
    MService().PresetAnzahl = 1;
    EXPECT_EQ(laden(), 0);
    EXPECT_EQ(MService().PresetAnzahl, 0);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "File '" + project->fullPath(kName) + "' can not be loaded !");
    INI_Datenbank_Schreiben(rt, kName, "alle");
    EXPECT_EQ(host.messages().size(), 2u);
    EXPECT_FALSE(fs::exists(pfad));
    EXPECT_TRUE(reports.empty());
}

// Files that are no usable preset database: each load is reported once, loads nothing, and neither
// the load nor a following write changes the file.
TEST_F(PresetStore, BadFilesEndCleanly) {
    struct Fall {
        const char* was;
        std::function<void()> machen;
    };
    const auto grosseTabelle = [&] {
        std::string s = std::string(kTabelle) + "BEGIN;";
        for (int i = 1; i <= 400; ++i)
            s += "INSERT INTO PRESET_DEFS VALUES ('0','P" + std::to_string(i) + "',0,0,0,0,0,1,'" +
                 std::string(300, 'x') + "');";
        anlegen(s + "COMMIT;");
    };
    const std::vector<Fall> faelle = {
        {"not a database", [&] { std::ofstream(pfad, std::ios::binary) << std::string(5000, 'A') << "[Footer]\r\n"; }},
        {"an empty file (a database without the table)", [&] { std::ofstream(pfad, std::ios::binary); }},
        {"no table", [&] { anlegen("CREATE TABLE ANDERE (x);"); }},
        {"a column missing", [&] { anlegen("CREATE TABLE PRESET_DEFS (machine_type, var_name, Pass);"); }},
        {"truncated", [&] {
             grosseTabelle();
             fs::resize_file(pfad, fs::file_size(pfad) / 2);
         }},
        {"damaged pages", [&] {
             grosseTabelle();
             std::fstream f(pfad, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(4096 * 3);
             f << std::string(4096 * 4, '\xEE');
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove(pfad);
        f.machen();
        const std::string vorher = bytes();
        reports.clear();
        MService().PresetAnzahl = 2;
        EXPECT_EQ(laden(), 0);
        EXPECT_EQ(MService().PresetAnzahl, 0);
        EXPECT_EQ(reports.size(), 1u);
        for (const auto& r : reports) EXPECT_EQ(r.procedure, "INI_Datenbank_Einlesen");
        INI_Datenbank_Schreiben(rt, kName, "alle");
        EXPECT_EQ(bytes(), vorher);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_FALSE(fs::exists(pfad + "-journal"));
    }
}

TEST_F(PresetStore, LockedDatabaseFailsAfterTheWaitAndWritesNothing) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    e(1).Pass = 5;
    {
        sql::Db andere = sql::Db::vorhandene(pfad, 0);
        andere.exec("BEGIN EXCLUSIVE");
        reports.clear();
        INI_Datenbank_Schreiben(rt, kName, "alle");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Schreiben");
        EXPECT_EQ(static_cast<int>(reports[0].number) & 0xFF, 5);  // SQLITE_BUSY
        reports.clear();
        EXPECT_EQ(laden(), 0);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Einlesen");
        andere.exec("ROLLBACK");
    }
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"3", "4", "1"}));
}

TEST_F(PresetStore, ReadLockOfAnotherUserBlocksOnlyTheWrite) {
    anlegen(kBeispiel);
    ASSERT_EQ(laden(), 2);
    e(1).Pass = 5;
    {
        sql::Db andere = sql::Db::vorhandene(pfad, 0);
        andere.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(laden(), 2);  // reading goes on beside a writer that has not committed
        EXPECT_TRUE(reports.empty());
        e(1).Pass = 5;
        INI_Datenbank_Schreiben(rt, kName, "alle");
        EXPECT_EQ(reports.size(), 1u);
        andere.exec("ROLLBACK");
    }
    EXPECT_EQ(spalte("Pass"), (std::vector<std::string>{"3", "4", "1"}));
}

}  // namespace
}  // namespace tavoline
