// tavoline presets: create, list and change a project's preset database, or take it over from an
// older installation's ".mdb" file.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "presets/preset_admin.h"

namespace tavoline::cli {

namespace {

namespace pr = tavoline::presets;

template <class T>
std::string zeigen(const std::optional<T>& v) {
    if (!v) return "NULL";
    std::ostringstream s;
    s << *v;
    return s.str();
}

void zeilenZeigen(const std::vector<pr::Zeile>& zeilen) {
    std::cout << std::left << std::setw(6) << "rowid" << std::setw(13) << "machine_type" << std::setw(16)
              << "var_name" << std::setw(16) << "offset_or_bitno" << std::setw(10) << "abs_min" << std::setw(10)
              << "abs_max" << std::setw(10) << "Min" << std::setw(10) << "Max"
              << "Pass\n";
    for (const auto& z : zeilen)
        std::cout << std::left << std::setw(6) << z.rowid << std::setw(13) << zeigen(z.machine_type)
                  << std::setw(16) << zeigen(z.var_name) << std::setw(16) << zeigen(z.offset_or_bitno)
                  << std::setw(10) << zeigen(z.abs_min) << std::setw(10) << zeigen(z.abs_max) << std::setw(10)
                  << zeigen(z.Min) << std::setw(10) << zeigen(z.Max) << zeigen(z.Pass) << "\n";
}

pr::Zeile presetZeile(const char* name, int pass) {
    pr::Zeile z;
    z.machine_type = "0";
    z.var_name = name;
    z.offset_or_bitno = 0;
    z.abs_min = 0;
    z.abs_max = 0;
    z.Min = 0;
    z.Max = 0;
    z.Pass = pass;
    return z;
}

// Runs one action; a failure is shown with the action's name and gives exit status 1.
template <class F>
void ausfuehren(int& status, const char* was, F&& f) {
    try {
        f();
        status = 0;
    } catch (const std::exception& e) {
        std::cerr << "tavoline presets " << was << ": " << e.what() << "\n";
        status = 1;
    }
}

}  // namespace

void registerPresetsCommand(CLI::App& app, int& status) {
    auto* presets = app.add_subcommand("presets", "Create, show and change the preset database of a project");
    presets->require_subcommand(1);
    const auto stufen = CLI::Range(pr::kStufeMin, pr::kStufeMax);

    struct Optionen {
        std::string projekt, name, mdb, maschinentyp = "0";
        int reset = 2, sollwert = 3, pass = 0, offset = 0;
    };
    auto o = std::make_shared<Optionen>();

    auto* init = presets->add_subcommand("init", "Create Tavoline/Tavoline.db with the rows Reset and Sollwert");
    init->add_option("--project", o->projekt, "Project folder")->required();
    init->add_option("--reset", o->reset, "Access level of maintenance resets")->check(stufen)->capture_default_str();
    init->add_option("--sollwert", o->sollwert, "Access level of setpoint changes")
        ->check(stufen)
        ->capture_default_str();
    init->callback([o, &status] {
        ausfuehren(status, "init", [&] {
            const std::string pfad = pr::datenbankPfad(o->projekt);
            pr::anlegen(pfad, {presetZeile("Reset", o->reset), presetZeile("Sollwert", o->sollwert)}, false);
            std::cout << "created " << pfad << "\n";
        });
    });

    auto* show = presets->add_subcommand("show", "List the rows of PRESET_DEFS");
    show->add_option("--project", o->projekt, "Project folder")->required();
    show->callback([o, &status] {
        ausfuehren(status, "show", [&] { zeilenZeigen(pr::lesen(pr::datenbankPfad(o->projekt))); });
    });

    auto* set = presets->add_subcommand("set", "Change the access level of a preset");
    set->add_option("NAME", o->name, "var_name of the preset (letter case ignored)")->required();
    set->add_option("--pass", o->pass, "New access level")->required()->check(stufen);
    set->add_option("--project", o->projekt, "Project folder")->required();
    set->add_option("--machine-type", o->maschinentyp, "Machine type of the row")->capture_default_str();
    set->add_option("--offset", o->offset, "offset_or_bitno of the row")->capture_default_str();
    set->callback([o, &status] {
        ausfuehren(status, "set", [&] {
            const std::string pfad = pr::datenbankPfad(o->projekt);
            const int n = pr::passSetzen(pfad, o->name, o->pass, o->maschinentyp, o->offset);
            std::cout << n << (n == 1 ? " row" : " rows") << " set to level " << o->pass << "\n";
        });
    });

    auto* import = presets->add_subcommand("import", "Replace the preset database by PRESET_DEFS of an .mdb file");
    import->add_option("FILE", o->mdb, "Database of the .mdb kind")->required();
    import->add_option("--project", o->projekt, "Project folder")->required();
    import->callback([o, &status] {
        ausfuehren(status, "import", [&] {
            const std::string pfad = pr::datenbankPfad(o->projekt);
            const auto zeilen = pr::ausCsv(pr::mdbExport(o->mdb));
            pr::anlegen(pfad, zeilen, true);
            std::cout << "imported " << zeilen.size() << (zeilen.size() == 1 ? " row" : " rows") << " into " << pfad
                      << "\n";
        });
    });
}

}  // namespace tavoline::cli
