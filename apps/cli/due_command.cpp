// `tavoline due`: the due list of a project as the last run stored it (never a fresh reading).
#include <iostream>
#include <memory>

#include "commands.h"
#include "program.h"
#include "journal/journal_db.h"
#include "output_formats.h"

namespace tavoline::cli {

namespace pj = platform::journal;

void registerDueCommand(CLI::App& app, int& status) {
    struct Options {
        std::string project = "example/project";
        std::string format = "table";
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("due", "The due list of a project's items, as the last run stored it");
    cmd->add_option("--project", o->project, "Project folder")->default_val(program::defaultProject());
    cmd->add_option("--format", o->format, "table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->callback([o, &status] {
        try {
            auto j = pj::JournalDb::openExisting(o->project + "/log/journal.db");
            const auto d = j->dueList();
            if (!d) {
                std::cerr << "tavoline due: no due list stored yet in '" << j->path() << "' (run the panel first)\n";
                status = 1;
                return;
            }
            const nlohmann::ordered_json list = pj::toJson(*d);
            if (o->format == "json") {
                std::cout << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
                return;
            }
            if (o->format == "table") std::cout << "as of " << list["time"].get<std::string>() << "\n";
            printRows(std::cout, {"item", "name", "group", "remaining", "interval", "state", "rate_per_hour", "due_at"},
                      list["items"], o->format == "csv");
        } catch (const std::exception& e) {
            std::cerr << "tavoline due: " << e.what() << "\n";
            status = 1;
        }
    });
}

}  // namespace tavoline::cli
