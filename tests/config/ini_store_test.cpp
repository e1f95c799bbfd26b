// The INI file store: line ends, letter case, first section and entry, messages, open and close.
#include <dirent.h>

#include <filesystem>
#include <fstream>

#include "config/ini_store.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline {
namespace {

class IniStore : public test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        CloseIni();
        fs::create_directories(root + "/Tavoline");
    }
    void TearDown() override {
        CloseIni();
        RuntimeTest::TearDown();
    }
    std::string schreiben(const std::string& bytes, const std::string& name = "Tavoline/Tavoline.ini") {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
        return project->fullPath(name);
    }
    bool oeffnen(const std::string& bytes) {
        schreiben(bytes);
        return OpenIni(rt, "Tavoline\\Tavoline.ini", true, false);
    }
};

int offeneDateien() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

struct Fall {
    const char* was;
    std::string datei;
    const char* sektion;
    const char* eintrag;
    std::string wert;
};

TEST_F(IniStore, LookupsFollowTheFileFormat) {
    const std::string vier = "[Machine1]\r\nF1=TRUE\r\n[Footer]\r\nF1=key1\r\n";
    const std::vector<Fall> faelle = {
        {"section and key in any letter case", vier, "MACHINE1", "f1", "TRUE"},
        {"the same key in the next section", vier, "Footer", "F1", "key1"},
        {"a missing key", vier, "Footer", "F2", ""},
        {"F1 does not match F10=", "[A]\r\nF10=TRUE\r\n", "A", "F1", ""},
        {"F10 is found after F1", "[A]\r\nF1=a\r\nF10=b\r\n", "A", "F10", "b"},
        {"spaces around the equals sign", "[A]\r\nF1 = TRUE\r\n", "A", "F1", ""},
        {"space before the equals sign", "[A]\r\nF1 =TRUE\r\n", "A", "F1", ""},
        {"leading spaces", "[A]\r\n  F1=TRUE\r\n", "A", "F1", ""},
        {"a header with a leading space", " [Footer]\r\nF1=x\r\n", "Footer", "F1", ""},
        {"a header with a comment", "[Footer] ; comment\r\nF1=x\r\n", "Footer", "F1", ""},
        {"a value with a comment stays whole", "[A]\r\nF1=TRUE ;on\r\n", "A", "F1", "TRUE ;on"},
        {"the value is the rest unchanged", "[A]\r\nK= \"a=b\" ; c \r\n", "A", "K", " \"a=b\" ; c "},
        {"an empty value is found", "[A]\r\nF1=\r\nF1=later\r\n", "A", "F1", ""},
        {"the first entry wins", "[A]\r\nK=1\r\nK=2\r\n", "A", "K", "1"},
        {"only the first of two sections", "[A]\r\nX=1\r\n[A]\r\nY=2\r\n", "A", "Y", ""},
        {"a key of a later section", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n", "A", "Y", ""},
        {"any line starting with [ ends a section", "[A]\r\n[not a header\r\nX=1\r\n", "A", "X", ""},
        {"a missing section", "X=1\r\n[B]\r\nX=2\r\n", "A", "X", ""},
        {"LF alone ends no line", "[A]\nX=1\n", "A", "X", ""},
        {"LF stays in the value", "[A]\r\nX=1\nY=2\r\n", "A", "X", "1\nY=2"},
        {"CR alone ends a line", "[A]\rX=1\r", "A", "X", "1"},
        {"the end of the file ends the last line", "[A]\r\nX=1", "A", "X", "1"},
        {"8-bit text reads as Windows-1252", "[A]\r\nK=\xC4l \x80\r\n", "A", "K", "\xC3\x84l \xE2\x82\xAC"},
        {"upper case of Latin-1 letters", "[M\xE4schine]\r\n\xFC=1\r\n", "M\xC3\x84SCHINE", "\xC3\x9C", "1"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        ASSERT_TRUE(oeffnen(f.datei));
        EXPECT_EQ(FindeIniEintrag(rt, f.sektion, f.eintrag, false), f.wert);
        EXPECT_EQ(InputIniString(rt, f.sektion, f.eintrag, false), f.wert);
        CloseIni();
    }
    EXPECT_TRUE(host.messages().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, LinesAreSplitAtCrLfAndLoneCr) {
    const std::vector<std::pair<std::string, int>> faelle = {
        {"", 0}, {"a", 1}, {"a\r\n", 1}, {"a\r\nb\r\n", 2}, {"a\r\n\r\n", 2},
        {"a\r\rb", 3}, {"a\nb\n", 1}, {"\r\n", 1}, {"a\r", 1}, {"a\r\r\n", 2},
    };
    for (const auto& [datei, zeilen] : faelle) {
        SCOPED_TRACE(testing::PrintToString(datei));
        ASSERT_TRUE(oeffnen(datei));
        EXPECT_EQ(MService().IniZeilenZahl, zeilen);
        CloseIni();
    }
}

TEST_F(IniStore, BooleanIsTrueOnlyForTrueInAnyCase) {
    const std::vector<std::pair<std::string, bool>> faelle = {
        {"TRUE", true}, {"true", true}, {"True", true}, {" TRUE", false}, {"TRUE ", false},
        {"TRUE ;on", false}, {"1", false}, {"yes", false}, {"-1", false}, {"", false},
    };
    for (const auto& [wert, erwartet] : faelle) {
        SCOPED_TRACE(wert);
        ASSERT_TRUE(oeffnen("[A]\r\nK=" + wert + "\r\n"));
        EXPECT_EQ(InputIniBoolean(rt, "A", "K", false), erwartet);
        CloseIni();
    }
    ASSERT_TRUE(oeffnen("[A]\r\n"));
    EXPECT_FALSE(InputIniBoolean(rt, "A", "K", false));
}

TEST_F(IniStore, NotFoundMessageNamesTheArgumentsAndTheFullPath) {
    const std::string pfad = schreiben("[Machine1]\r\nF1=TRUE\r\n[Footer]\r\nF1=key1\r\n");
    ASSERT_TRUE(OpenIni(rt, "Tavoline\\Tavoline.ini", true, true));
    EXPECT_EQ(MService().IniDatei, pfad);
    EXPECT_EQ(FindeIniEintrag(rt, "Footer", "F2", true), "");
    EXPECT_FALSE(InputIniBoolean(rt, "machine1", "f9", true));
    EXPECT_EQ(FindeIniEintrag(rt, "Footer", "F1", true), "key1");  // found: no message
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[0], "Section [Footer] or Entry 'F2' in file '" + pfad + "' not found");
    EXPECT_EQ(host.messages()[1], "Section [machine1] or Entry 'f9' in file '" + pfad + "' not found");
    EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, MissingFileOpensAnEmptyStore) {
    for (const bool meldung : {false, true}) {
        SCOPED_TRACE(meldung);
        const auto vorher = host.messages().size();
        EXPECT_FALSE(OpenIni(rt, "Tavoline\\Fehlt.ini", true, meldung));
        EXPECT_TRUE(MService().IniOffen);
        EXPECT_EQ(MService().IniZeilenZahl, 0);
        EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "");
        if (meldung) {
            ASSERT_EQ(host.messages().size(), vorher + 1);
            EXPECT_EQ(host.messages().back(), "File '" + project->fullPath("Tavoline\\Fehlt.ini") + "' not found");
        } else {
            EXPECT_EQ(host.messages().size(), vorher);
        }
        CloseIni();
        EXPECT_FALSE(MService().IniOffen);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, DirectoryCountsAsAFileThatCannotBeOpened) {
    fs::create_directories(root + "/Tavoline/Ordner.ini");
    EXPECT_FALSE(OpenIni(rt, "Tavoline\\Ordner.ini", true, true));
    EXPECT_EQ(host.messages().size(), 1u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, PathIsUsedUnchangedWithoutMitPfad) {
    const std::string pfad = schreiben("[A]\r\nK=v\r\n", "eigen.ini");
    ASSERT_TRUE(OpenIni(rt, pfad, false, false));
    EXPECT_EQ(MService().IniDatei, pfad);
    EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "v");
}

TEST_F(IniStore, LookupsAfterCloseAnswerFromTheLastLoad) {
    ASSERT_TRUE(oeffnen("[A]\r\nK=v\r\n"));
    CloseIni();
    EXPECT_FALSE(MService().IniOffen);
    EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "v");
    EXPECT_FALSE(OpenIni(rt, "Tavoline\\Fehlt.ini", true, false));  // the next load of a missing file empties it
    EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "");
}

TEST_F(IniStore, OpenWhileOpenReadsNothing) {
    ASSERT_TRUE(oeffnen("[A]\r\nK=v\r\n"));
    const std::string zweite = schreiben("[B]\r\nK=w\r\n", "zweite.ini");
    EXPECT_FALSE(OpenIni(rt, zweite, false, true));
    EXPECT_EQ(MService().IniZeilenZahl, 0);
    EXPECT_EQ(MService().IniDatei, zweite);
    EXPECT_TRUE(MService().IniOffen);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(IniStore, FiveThousandLinesFit) {
    std::string datei = "[A]\r\n";
    for (int i = 2; i <= 4999; ++i) datei += "x\r\n";
    datei += "K=letzte\r\n";
    ASSERT_TRUE(oeffnen(datei));
    EXPECT_EQ(MService().IniZeilenZahl, 5000);
    EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "letzte");
}

TEST_F(IniStore, TooLongFilePassesTheFailureOnAndKeepsTheFirst5000Lines) {
    std::string datei = "[A]\r\nK=v\r\n";
    for (int i = 3; i <= 5001; ++i) datei += "x\r\n";
    schreiben(datei);
    const int vorher = offeneDateien();
    try {
        OpenIni(rt, "Tavoline\\Tavoline.ini", true, true);
        FAIL() << "no failure passed on";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 9);
    }
    EXPECT_EQ(offeneDateien(), vorher);  // no file stays open
    EXPECT_FALSE(MService().IniOffen);
    EXPECT_EQ(MService().IniZeilenZahl, 5000);
    EXPECT_EQ(FindeIniEintrag(rt, "A", "K", false), "v");
    EXPECT_TRUE(reports.empty());  // reporting is the caller's
    EXPECT_TRUE(host.messages().empty());
    // The store is usable for the next file.
    ASSERT_TRUE(oeffnen("[B]\r\nK=w\r\n"));
    EXPECT_EQ(MService().IniZeilenZahl, 2);
    EXPECT_EQ(FindeIniEintrag(rt, "B", "K", false), "w");
}

}  // namespace
}  // namespace tavoline
