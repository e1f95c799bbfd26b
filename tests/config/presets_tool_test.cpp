// The preset tool: mdb-export's CSV, and `tavoline presets` on a project folder (the import runs a
// stand-in mdb-export that prints a fixed CSV, since no .mdb file can be made here).
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "presets/preset_admin.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline {
namespace {

namespace pr = presets;

const std::string kKopf = "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n";

TEST(PresetCsv, ReadsMdbExportOutput) {
    const auto z = pr::ausCsv(kKopf +
                              "\"0\",\"Reset\",0,0.0000000000000000e+00,1.0000000000000000e+01,0,5.5,2\n"
                              "\"0\",\"Soll,\"\"wert\"\"\n2\",1,,,,,\n"
                              "\"1\",\"\",-3,1,2,3,4,5\r\n");
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(*z[0].machine_type, "0");
    EXPECT_EQ(*z[0].var_name, "Reset");
    EXPECT_EQ(*z[0].abs_max, 10);
    EXPECT_EQ(*z[0].Max, 5.5);
    EXPECT_EQ(*z[0].Pass, 2);
    EXPECT_EQ(*z[1].var_name, "Soll,\"wert\"\n2");  // commas, quotes and line ends inside quotes
    EXPECT_FALSE(z[1].abs_min.has_value());         // an empty unquoted field is NULL
    EXPECT_FALSE(z[1].Pass.has_value());
    EXPECT_EQ(*z[2].var_name, "");  // a quoted empty field is an empty text
    EXPECT_EQ(*z[2].offset_or_bitno, -3);
}

TEST(PresetCsv, ColumnsAreFoundByNameInAnyOrder) {
    const auto z = pr::ausCsv("ID,PASS,Max,Min,abs_max,abs_min,OFFSET_OR_BITNO,Var_Name,Machine_Type\n7,4,1,2,3,4,5,\"R\",0\n");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(*z[0].Pass, 4);
    EXPECT_EQ(*z[0].offset_or_bitno, 5);
    EXPECT_EQ(*z[0].machine_type, "0");
}

TEST(PresetCsv, RefusesBadInput) {
    const std::vector<std::pair<const char*, std::string>> faelle = {
        {"nothing at all", ""},
        {"a missing column", "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max\n"},
        {"too few fields", kKopf + "\"0\",\"Reset\",0,0,0,0,0\n"},
        {"too many fields", kKopf + "\"0\",\"Reset\",0,0,0,0,0,1,9\n"},
        {"a level that is no number", kKopf + "\"0\",\"Reset\",0,0,0,0,0,x\n"},
        {"a level beyond 16 bits", kKopf + "\"0\",\"Reset\",0,0,0,0,0,40000\n"},
        {"an offset with a fraction", kKopf + "\"0\",\"Reset\",0.5,0,0,0,0,1\n"},
        {"a limit that is no number", kKopf + "\"0\",\"Reset\",0,abc,0,0,0,1\n"},
        {"an unclosed quote", kKopf + "\"0,\"Reset\",0,0,0,0,0,1\n"},
        {"text after a closing quote", kKopf + "\"0\"x,\"Reset\",0,0,0,0,0,1\n"},
    };
    for (const auto& [was, csv] : faelle) {
        SCOPED_TRACE(was);
        EXPECT_THROW(pr::ausCsv(csv), std::runtime_error);
    }
}

class PresetsTool : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        fs::create_directories(bin);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Runs the tool; returns its exit status, with its output in `ausgabe`.
    int tool(const std::string& args, const std::string& pfadVorne = "") {
        const std::string aus = dir + "/ausgabe.txt";
        std::string cmd = (pfadVorne.empty() ? "" : "PATH='" + pfadVorne + "':\"$PATH\" ") + "'" + TAVOLINE_CLI +
                          "' presets " + args + " >'" + aus + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream f(aus);
        std::stringstream s;
        s << f.rdbuf();
        ausgabe = s.str();
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string datei() const { return dir + "/p/Tavoline/Tavoline.db"; }
    std::string dir = (fs::temp_directory_path() / ("tavoline-presets-" + std::to_string(::getpid()))).string();
    std::string bin = dir + "/bin";
    std::string ausgabe;
};

TEST_F(PresetsTool, InitShowSet) {
    fs::create_directories(dir + "/p");
    EXPECT_EQ(tool("init --project '" + dir + "/p' --reset 1 --sollwert 4"), 0) << ausgabe;
    auto z = pr::lesen(datei());
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(*z[0].var_name, "Reset");
    EXPECT_EQ(*z[0].machine_type, "0");
    EXPECT_EQ(*z[0].offset_or_bitno, 0);
    EXPECT_EQ(*z[0].Pass, 1);
    EXPECT_EQ(*z[1].var_name, "Sollwert");
    EXPECT_EQ(*z[1].Pass, 4);

    EXPECT_EQ(tool("show --project '" + dir + "/p'"), 0);
    EXPECT_NE(ausgabe.find("Sollwert"), std::string::npos);

    EXPECT_EQ(tool("set sollwert --pass 5 --project '" + dir + "/p'"), 0) << ausgabe;
    EXPECT_EQ(*pr::lesen(datei())[1].Pass, 5);
}

TEST_F(PresetsTool, RefusesBadInputAndChangesNothing) {
    fs::create_directories(dir + "/p");
    ASSERT_EQ(tool("init --project '" + dir + "/p'"), 0);
    const std::vector<std::string> faelle = {
        "init --project '" + dir + "/p'",                      // exists already
        "init --project '" + dir + "/fehlt'",                  // no such project
        "init --project '" + dir + "/q' --reset 6",            // level out of range
        "set Reset --pass -1 --project '" + dir + "/p'",       // level out of range
        "set Unbekannt --pass 1 --project '" + dir + "/p'",    // no such row
        "set Reset --pass x --project '" + dir + "/p'",        // no number
        "show --project '" + dir + "/fehlt'",                  // no such project
        "import '" + dir + "/fehlt.mdb' --project '" + dir + "/p'",  // no such file
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f);
        EXPECT_NE(tool(f), 0);
        EXPECT_FALSE(ausgabe.empty());
    }
    const auto z = pr::lesen(datei());
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(*z[0].Pass, 2);
    EXPECT_EQ(*z[1].Pass, 3);
    EXPECT_FALSE(fs::exists(dir + "/q"));
}

TEST_F(PresetsTool, ImportReplacesTheDatabaseOrLeavesItWhole) {
    fs::create_directories(dir + "/p");
    ASSERT_EQ(tool("init --project '" + dir + "/p'"), 0);
    const std::string mdb = dir + "/alt.mdb";
    std::ofstream(mdb) << "stand-in";
    // A stand-in mdb-export: prints the CSV file named by its arguments' table, checks them.
    const std::string csv = dir + "/export.csv";
    {
        std::ofstream s(bin + "/mdb-export");
        s << "#!/bin/sh\n[ \"$#\" = 2 ] && [ \"$1\" = '" << mdb << "' ] && [ \"$2\" = PRESET_DEFS ] || exit 3\n"
          << "exec cat '" << csv << "'\n";
    }
    fs::permissions(bin + "/mdb-export", fs::perms::owner_all);

    std::ofstream(csv) << kKopf << "\"0\",\"Reset\",0,0,0,0,0,4\n\"0\",\"Sollwert\",0,0,0,0,0,5\n\"1\",\"Reset\",0,,,,,\n";
    EXPECT_EQ(tool("import '" + mdb + "' --project '" + dir + "/p'", bin), 0) << ausgabe;
    auto z = pr::lesen(datei());
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(*z[0].Pass, 4);
    EXPECT_EQ(*z[1].Pass, 5);
    EXPECT_FALSE(z[2].Pass.has_value());

    // A bad row refuses the whole import; the database stays as it was, no temporary file is left.
    std::ofstream(csv) << kKopf << "\"0\",\"Reset\",0,0,0,0,0,1\n\"0\",\"Sollwert\",0,0,0,0,0,hoch\n";
    EXPECT_NE(tool("import '" + mdb + "' --project '" + dir + "/p'", bin), 0);
    EXPECT_NE(ausgabe.find("Pass"), std::string::npos) << ausgabe;
    z = pr::lesen(datei());
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(*z[0].Pass, 4);
    int dateien = 0;
    for (const auto& e : fs::directory_iterator(dir + "/p/Tavoline")) (void)e, ++dateien;
    EXPECT_EQ(dateien, 1);
}

TEST_F(PresetsTool, ExampleDatabaseMatchesItsSource) {
    const auto z = pr::lesen(test::examplProject() + "/Tavoline/Tavoline.db");
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(*z[0].var_name, "Reset");
    EXPECT_EQ(*z[0].Pass, 2);
    EXPECT_EQ(*z[1].var_name, "Sollwert");
    EXPECT_EQ(*z[1].Pass, 3);
}

}  // namespace
}  // namespace tavoline
