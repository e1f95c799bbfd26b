// tavoline-picgen: its command line, and the OK and ESC metafiles it draws, which the panel's loader
// renders as a green tick and a red cross.
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "view/wmf_picture.h"

namespace tavoline::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};
Outcome picgen(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TAVOLINE_PICGEN), args);
    if (!p.waitForFinished(60000)) return {-1, "", "hung"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

TEST(Picgen, CommandLine) {
    ProjectCopy dir;
    const QString target = QString::fromStdString(dir.file("new"));
    struct Case {
        const char* what;
        QStringList args;
        int status;
        std::string inOutput;  // on standard output, or empty
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage:"},
        {"version", {"--version"}, 0, TAVOLINE_VERSION},
        {"no project folder", {}, 2, ""},
        {"unknown option", {target, "--colour"}, 2, ""},
        {"settings file missing", {target, QString::fromStdString(dir.file("none.ini"))}, 2, ""},
        {"one argument too many", {target, QString::fromStdString(dir.file("Tavoline/Tavoline.ini")), "x"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = picgen(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.inOutput.empty()) {
            EXPECT_NE(r.out.find(c.inOutput), std::string::npos) << r.out;
        }
        EXPECT_FALSE(fs::exists(dir.file("--help")));
        EXPECT_FALSE(fs::exists(dir.file("new"))) << "a usage error or help writes nothing";
    }
}

TEST(Picgen, DrawsTheFooterPicturesTheSettingsName) {
    ProjectCopy dir;
    const fs::path out = fs::path(dir.path()) / "drawn";
    const Outcome r = picgen({QString::fromStdString(out.string()), QString::fromStdString(dir.file("Tavoline/Tavoline.ini"))});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"F_Print", "F_Trend", "F_Help", "F_Info", "F_Service", "F_Manual"})
        for (const char* res : {"800", "1024", "1280"}) {
            SCOPED_TRACE(std::string(name) + "_" + res);
            EXPECT_TRUE(fs::is_regular_file(out / "Standard" / (std::string(name) + "_" + res + ".gif")));
        }
    struct Case {
        const char* file;
        std::uint32_t colour;
    };
    for (const Case& c : {Case{"OK.wmf", 0x2E8B2E}, Case{"ESC.wmf", 0xC02020}}) {
        SCOPED_TRACE(c.file);
        const panel::WmfPicture p = panel::loadWmf((out / "Standard" / c.file).string(), 100, 90);
        ASSERT_EQ(p.error, panel::WmfError::None) << panel::wmfErrorText(p.error);
        std::size_t n = 0;
        for (std::uint32_t px : p.pixels) n += (px & 0xFFFFFF) == c.colour;
        EXPECT_GT(n, p.pixels.size() / 20);
    }
}

}  // namespace
}  // namespace tavoline::test
