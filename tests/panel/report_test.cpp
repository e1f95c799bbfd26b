// `tavoline report`: a PDF that pdftoppm renders, its first page the due list by item name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace tavoline {
namespace {

using Result = test::CommandResult;

// Both streams: the messages are part of what is checked.
Result shell(const std::string& cmd) { return test::shell(cmd + " 2>&1"); }

TEST(Report, PdfRendersAndItsFirstPageListsTheItemsByName) {
    test::ProjectCopy project;
    const std::string cli = TAVOLINE_CLI;
    std::ofstream(project.file("s.txt")) << "touch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 3600\n";
    ASSERT_EQ(shell(cli + " run --project " + project.path() + " --script " + project.file("s.txt") +
                    " --clock 2027-01-01T00:00:00Z").status,
              0);
    const std::string pdf = project.file("report.pdf");
    // Headless: no display, whatever the environment says.
    const Result r = shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + cli + " report --project " +
                           project.path() + " --pdf " + pdf);
    ASSERT_EQ(r.status, 0) << r.output;

    const Result pages = shell("pdftoppm -r 30 -png " + pdf + " " + project.file("page"));
    ASSERT_EQ(pages.status, 0) << pages.output;
    int rendered = 0;
    for (const auto& e : std::filesystem::directory_iterator(project.path()))
        if (e.path().filename().string().rfind("page", 0) == 0 && std::filesystem::file_size(e.path()) > 0) ++rendered;
    EXPECT_GE(rendered, 3) << "due list, last actions, counters";

    const Result first = shell("pdftotext -layout -f 1 -l 1 " + pdf + " -");
    ASSERT_EQ(first.status, 0);
    const auto due = nlohmann::json::parse(shell(cli + " due --format json --project " + project.path()).output);
    ASSERT_EQ(due["items"].size(), 24u);
    for (const auto& x : due["items"]) EXPECT_NE(first.output.find(x["name"].get<std::string>()), std::string::npos) << x;
    EXPECT_NE(first.output.find("Due list"), std::string::npos);
}

TEST(Report, ExitCodes) {
    test::ProjectCopy project;
    const std::string cli = TAVOLINE_CLI;
    EXPECT_EQ(shell(cli + " report --project " + project.path() + " --pdf " + project.file("r.pdf")).status, 1)
        << "no journal yet";
    EXPECT_EQ(shell(cli + " report --project " + project.path()).status, 2) << "--pdf is required";
}

}  // namespace
}  // namespace tavoline
