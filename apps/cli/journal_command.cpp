// `tavoline journal`: the rows of a project's maintenance journal, and `journal verify`, which
// checks its hash chain.
#include <iostream>
#include <memory>

#include "commands.h"
#include "program.h"
#include "journal/journal_db.h"
#include "output_formats.h"

namespace tavoline::cli {

namespace pj = platform::journal;

namespace {
struct JournalOptions {
    std::string project = "example/project";
    std::optional<int> item;
    std::string since;
    std::string format = "table";
    std::string verifyProject = "example/project";
};

std::string journalPath(const std::string& project) { return project + "/log/journal.db"; }
}  // namespace

void registerJournalCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<JournalOptions>();
    CLI::App* cmd = app.add_subcommand("journal", "The maintenance journal of a project: list its rows, or verify it");
    cmd->require_subcommand(0, 1);
    cmd->add_option("--project", o->project, "Project folder")->default_val(program::defaultProject());
    cmd->add_option("--item", o->item, "Only the rows of this item (1..30)")->check(CLI::Range(1, 30));
    cmd->add_option("--since", o->since, "Only rows at or after this UTC time (2027-01-01T00:00:00Z)");
    cmd->add_option("--format", o->format, "table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));

    CLI::App* verify = cmd->add_subcommand("verify", "Check the journal's hash chain: exit 0 intact, 1 naming the first bad row");
    verify->add_option("--project", o->verifyProject, "Project folder")->default_val(program::defaultProject());
    verify->callback([o, &status] {
        try {
            auto j = pj::JournalDb::openExisting(journalPath(o->verifyProject));
            const pj::Verification v = j->verify();
            if (v.intact) {
                std::cout << "journal intact: " << v.rows << " rows\n";
            } else {
                std::cout << "journal damaged: " << v.message << "\n";
                status = 1;
            }
        } catch (const std::exception& e) {
            std::cerr << "tavoline journal verify: " << e.what() << "\n";
            status = 1;
        }
    });

    cmd->callback([o, verify, &status] {
        if (verify->parsed()) return;
        pj::Filter f;
        f.item = o->item;
        if (!o->since.empty()) {
            f.since = tavoline::platform::parseIsoTime(o->since);
            if (!f.since) {
                std::cerr << "tavoline journal: --since must be a UTC time such as 2027-01-01T00:00:00Z, not '" << o->since
                          << "'\n";
                status = 2;
                return;
            }
        }
        try {
            auto j = pj::JournalDb::openExisting(journalPath(o->project));
            nlohmann::ordered_json rows = nlohmann::ordered_json::array();
            for (const pj::Row& r : j->rows(f)) rows.push_back(pj::toJson(r));
            if (o->format == "json") {
                std::cout << rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
                return;
            }
            std::vector<std::string> keys = {"seq", "time", "machine", "level", "kind", "item", "name", "old", "new", "outcome"};
            if (o->format == "csv") keys.push_back("hash");
            printRows(std::cout, keys, rows, o->format == "csv");
        } catch (const std::exception& e) {
            std::cerr << "tavoline journal: " << e.what() << "\n";
            status = 1;
        }
    });
}

}  // namespace tavoline::cli
