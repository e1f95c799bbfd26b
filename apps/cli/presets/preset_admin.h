#pragma once
// Maintenance of a project's preset database for the `tavoline presets` tool: create it, list it,
// change a level, and take table PRESET_DEFS over from a database of the ".mdb" kind (read with
// mdbtools' mdb-export). Every change is one transaction; new files are written beside the target
// and renamed over it, so a failure never leaves a half-written database. Failures throw
// std::runtime_error with a message for the operator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoline::presets {

struct Zeile {
    std::int64_t rowid = 0;  // filled when listed
    std::optional<std::string> machine_type, var_name;
    std::optional<std::int64_t> offset_or_bitno;
    std::optional<double> abs_min, abs_max, Min, Max;
    std::optional<std::int64_t> Pass;
};

inline constexpr const char* kSchema =
    "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, "
    "abs_max REAL, Min REAL, Max REAL, Pass INTEGER)";

// Access levels the tool accepts.
inline constexpr int kStufeMin = 0, kStufeMax = 5;

// The preset database below a project folder, as the controls find it ("Tavoline/Tavoline.db").
std::string datenbankPfad(const std::string& projekt);

// Writes a new database with these rows at pfad. With ersetzen false an existing file is refused.
void anlegen(const std::string& pfad, const std::vector<Zeile>& zeilen, bool ersetzen);
// The rows in table order.
std::vector<Zeile> lesen(const std::string& pfad);
// Sets Pass of the rows of that name (ASCII letter case ignored), machine type and offset; returns
// how many rows changed. No such row: fails and changes nothing.
int passSetzen(const std::string& pfad, const std::string& name, int pass, const std::string& maschinentyp,
               int offset);

// The rows of mdb-export's CSV output (header row, "," between fields, text in double quotes with
// quotes doubled, NULL as an empty unquoted field). Columns are found by name; others are ignored.
std::vector<Zeile> ausCsv(std::string_view csv);
// Runs mdb-export FILE PRESET_DEFS (no shell) and returns its output.
std::string mdbExport(const std::string& mdbDatei);

}  // namespace tavoline::presets
