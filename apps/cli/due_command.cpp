// `tavoline due`: the due list of a project as the last run stored it (never a fresh reading).
#include <cmath>
#include <iostream>
#include <memory>

#include "commands.h"
#include "journal/journal_db.h"
#include "output_formats.h"

namespace tavoline::cli {

namespace pj = platform::journal;

nlohmann::ordered_json dueListJson(const pj::DueList& d) {
    nlohmann::ordered_json out;
    out["time"] = pj::isoTime(d.time);
    out["items"] = nlohmann::ordered_json::array();
    for (const pj::DueItem& i : d.items) {
        nlohmann::ordered_json x;
        x["item"] = i.item;
        x["name"] = i.name;
        x["group"] = i.group;
        x["remaining"] = number(i.remaining);
        x["interval"] = number(i.interval);
        x["state"] = i.state;
        // Thousandths of a unit per hour: the rest is the arithmetic's noise.
        x["rate_per_hour"] = i.ratePerHour ? number(std::round(*i.ratePerHour * 1000) / 1000) : nlohmann::ordered_json();
        x["due_at"] = i.dueAt ? nlohmann::ordered_json(pj::isoTime(*i.dueAt)) : nlohmann::ordered_json();
        out["items"].push_back(std::move(x));
    }
    return out;
}

void registerDueCommand(CLI::App& app, int& status) {
    struct Options {
        std::string project = "example/project";
        std::string format = "table";
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("due", "The due list of a project's items, as the last run stored it");
    cmd->add_option("--project", o->project, "Project folder")->default_val("example/project");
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
            const nlohmann::ordered_json list = dueListJson(*d);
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
