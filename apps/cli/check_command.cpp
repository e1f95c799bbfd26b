// `tavoline check`: every file of a project, one line per problem.
#include <filesystem>
#include <iostream>

#include "check/project_check.h"
#include "commands.h"

namespace tavoline::cli {

void registerCheckCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<scenario::PanelOptions>();
    CLI::App* cmd = app.add_subcommand("check", "Check every file of a project: one FILE:LINE:COLUMN: line per problem");
    cmd->add_option("--project", options->project, "Project folder")->required();
    // As a panel started with these options would read the project.
    addPanelOptions(*cmd, *options);
    cmd->callback([options, &status] {
        const scenario::PanelOptions& o = *options;
        std::error_code ec;
        if (!std::filesystem::is_directory(o.project, ec)) {
            std::cerr << "tavoline check: project folder '" << o.project << "' does not exist\n";
            status = 2;
            return;
        }
        const auto problems = check::checkProject(o);
        for (const auto& p : problems) std::cout << check::format(p) << "\n";
        status = problems.empty() ? 0 : 1;
    });
}

}  // namespace tavoline::cli
