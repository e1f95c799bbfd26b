// `tavoline report`: the maintenance report of a project as PDF, headless.
#include <memory>

#include "commands.h"
#include "program.h"
#include "report.h"

namespace tavoline::cli {

void registerReportCommand(CLI::App& app, int& status) {
    struct Options {
        std::string project = "example/project";
        std::string pdf;
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("report", "The maintenance report as PDF: due list, last actions, counters");
    cmd->add_option("--project", o->project, "Project folder")->default_val(program::defaultProject());
    cmd->add_option("--pdf", o->pdf, "The PDF file to write")->required();
    cmd->callback([o, &status] { status = report::runReport(o->project, o->pdf); });
}

}  // namespace tavoline::cli
