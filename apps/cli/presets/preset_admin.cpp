#include "presets/preset_admin.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "common/failure.h"
#include "mglobal/files.h"
#include "embedded/project_folder.h"
#include "sqlite/sqlite_db.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tavoline::presets {

namespace {

namespace sql = platform::sqlite;
constexpr int kWarten = 2000;

[[noreturn]] void fehler(const std::string& text) { throw std::runtime_error(text); }

// SQLite's failures carry their message; the operator sees it with the file's name.
template <class F>
auto mitDatei(const std::string& pfad, F&& f) {
    try {
        return f();
    } catch (const Failure& e) {
        fehler("'" + pfad + "': " + e.description());
    }
}

std::string gross(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void binde(sql::Stmt& s, int i, const std::optional<std::string>& v) {
    if (v) s.bind(i, std::string_view(*v)); else s.bindNull(i);
}
void binde(sql::Stmt& s, int i, const std::optional<std::int64_t>& v) {
    if (v) s.bind(i, *v); else s.bindNull(i);
}
void binde(sql::Stmt& s, int i, const std::optional<double>& v) {
    if (v) s.bind(i, *v); else s.bindNull(i);
}

template <class T>
std::optional<T> spalte(const sql::Stmt& r, int i);
template <>
std::optional<std::string> spalte(const sql::Stmt& r, int i) {
    if (r.typ(i) == sql::Typ::Null) return std::nullopt;
    return r.text(i);
}
template <>
std::optional<std::int64_t> spalte(const sql::Stmt& r, int i) {
    if (r.typ(i) == sql::Typ::Null) return std::nullopt;
    return r.ganzzahl(i);
}
template <>
std::optional<double> spalte(const sql::Stmt& r, int i) {
    if (r.typ(i) == sql::Typ::Null) return std::nullopt;
    return r.gleitkomma(i);
}

std::string tempName(const fs::path& ziel) {
    std::random_device rd;
    return (ziel.parent_path() / ("." + ziel.filename().string() + ".new-" + std::to_string(rd()))).string();
}

std::optional<double> zahl(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double d = 0;
    const auto [ende, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || ec != std::errc() || ende != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

std::string datenbankPfad(const std::string& projekt) {
    std::error_code ec;
    if (!fs::is_directory(projekt, ec)) fehler("project folder '" + projekt + "' does not exist");
    const std::string bib = tavoline_library_name();
    platform::ProjectFolder ordner(projekt);
    const std::string name = bib + "\\" + bib + ".db";
    // Never written through a link that leads out of the project.
    if (const std::string weg = ordner.outside(name); !weg.empty()) fehler(weg);
    return ordner.fullPath(name);
}

void anlegen(const std::string& pfad, const std::vector<Zeile>& zeilen, bool ersetzen) {
    const fs::path ziel(pfad);
    std::error_code ec;
    if (!ersetzen && fs::exists(ziel, ec)) fehler("'" + pfad + "' already exists; nothing was changed");
    fs::create_directories(ziel.parent_path(), ec);
    if (ec) fehler("cannot create folder '" + ziel.parent_path().string() + "': " + ec.message());
    const std::string temp = tempName(ziel);
    try {
        mitDatei(temp, [&] {
            sql::Db db = sql::Db::neue(temp, kWarten);
            sql::Transaktion t(db);
            db.exec(kSchema);
            sql::Stmt ins(db,
                          "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, "
                          "Pass) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
            for (const Zeile& z : zeilen) {
                ins.reset();
                binde(ins, 1, z.machine_type);
                binde(ins, 2, z.var_name);
                binde(ins, 3, z.offset_or_bitno);
                binde(ins, 4, z.abs_min);
                binde(ins, 5, z.abs_max);
                binde(ins, 6, z.Min);
                binde(ins, 7, z.Max);
                binde(ins, 8, z.Pass);
                ins.step();
            }
            t.commit();
            return 0;
        });
        int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (!ersetzen && fs::exists(ziel, ec)) fehler("'" + pfad + "' already exists; nothing was changed");
        fs::rename(temp, ziel, ec);
        if (ec) fehler("cannot rename '" + temp + "' to '" + pfad + "': " + ec.message());
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
}

std::vector<Zeile> lesen(const std::string& pfad) {
    std::error_code ec;
    if (!fs::is_regular_file(pfad, ec)) fehler("'" + pfad + "' does not exist");
    return mitDatei(pfad, [&] {
        sql::Db db = sql::Db::nurLesen(pfad, kWarten);
        sql::Stmt r(db,
                    "SELECT rowid, machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass FROM "
                    "PRESET_DEFS");
        std::vector<Zeile> zeilen;
        while (r.step()) {
            Zeile z;
            z.rowid = r.ganzzahl(0);
            z.machine_type = spalte<std::string>(r, 1);
            z.var_name = spalte<std::string>(r, 2);
            z.offset_or_bitno = spalte<std::int64_t>(r, 3);
            z.abs_min = spalte<double>(r, 4);
            z.abs_max = spalte<double>(r, 5);
            z.Min = spalte<double>(r, 6);
            z.Max = spalte<double>(r, 7);
            z.Pass = spalte<std::int64_t>(r, 8);
            zeilen.push_back(std::move(z));
        }
        return zeilen;
    });
}

int passSetzen(const std::string& pfad, const std::string& name, int pass, const std::string& maschinentyp,
               int offset) {
    std::error_code ec;
    if (!fs::is_regular_file(pfad, ec)) fehler("'" + pfad + "' does not exist");
    if (pass < kStufeMin || pass > kStufeMax)
        fehler("level " + std::to_string(pass) + " is outside " + std::to_string(kStufeMin) + ".." +
               std::to_string(kStufeMax));
    return mitDatei(pfad, [&] {
        sql::Db db = sql::Db::vorhandene(pfad, kWarten);
        sql::Transaktion t(db);
        // Matched as the controls match: machine type as text or number, the name without letter case.
        sql::Stmt upd(db,
                      "UPDATE PRESET_DEFS SET Pass = ?1 WHERE upper(var_name) = ?2 AND offset_or_bitno = ?3 AND "
                      "(machine_type = ?4 OR (typeof(machine_type) IN ('integer', 'real') AND machine_type = ?5))");
        upd.bind(1, std::int64_t{pass});
        upd.bind(2, std::string_view(gross(name)));
        upd.bind(3, std::int64_t{offset});
        upd.bind(4, std::string_view(maschinentyp));
        if (auto d = zahl(maschinentyp)) upd.bind(5, *d); else upd.bindNull(5);
        upd.step();
        const auto n = static_cast<int>(db.changes());
        if (n == 0)
            fehler("no row '" + name + "' with machine type '" + maschinentyp + "' and offset " +
                   std::to_string(offset) + " in '" + pfad + "'; nothing was changed");
        t.commit();
        return n;
    });
}

std::vector<Zeile> ausCsv(std::string_view csv) {
    // Records of fields; a field remembers whether it was quoted (an unquoted empty field is NULL).
    struct Feld {
        std::string text;
        bool quoted = false;
    };
    std::vector<std::vector<Feld>> saetze;
    std::vector<Feld> satz;
    Feld feld;
    bool inQuotes = false, feldBegonnen = false;
    std::size_t zeile = 1;
    auto feldEnde = [&] {
        satz.push_back(std::move(feld));
        feld = {};
        feldBegonnen = false;
    };
    auto satzEnde = [&] {
        feldEnde();
        saetze.push_back(std::move(satz));
        satz.clear();
    };
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < csv.size() && csv[i + 1] == '"') {
                    feld.text += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n') ++zeile;
                feld.text += c;
            }
            continue;
        }
        if (c == '"') {
            if (feldBegonnen) fehler("CSV line " + std::to_string(zeile) + ": a quote inside an unquoted field");
            inQuotes = true;
            feld.quoted = true;
            feldBegonnen = true;
        } else if (c == ',') {
            feldEnde();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') ++i;
            satzEnde();
            ++zeile;
        } else {
            if (feld.quoted) fehler("CSV line " + std::to_string(zeile) + ": text after a closing quote");
            feld.text += c;
            feldBegonnen = true;
        }
    }
    if (inQuotes) fehler("CSV: a quoted field is not closed at the end of the output");
    if (feldBegonnen || !satz.empty()) satzEnde();
    if (saetze.empty()) fehler("CSV: no header row; is PRESET_DEFS a table of that file?");

    const auto& kopf = saetze.front();
    auto index = [&](const char* name) {
        for (std::size_t k = 0; k < kopf.size(); ++k)
            if (gross(kopf[k].text) == gross(name)) return k;
        fehler(std::string("table PRESET_DEFS has no column ") + name);
    };
    const std::size_t iTyp = index("machine_type"), iName = index("var_name"), iOff = index("offset_or_bitno"),
                      iAbsMin = index("abs_min"), iAbsMax = index("abs_max"), iMin = index("Min"),
                      iMax = index("Max"), iPass = index("Pass");

    std::vector<Zeile> zeilen;
    for (std::size_t s = 1; s < saetze.size(); ++s) {
        const auto& f = saetze[s];
        const std::string wo = "row " + std::to_string(s);
        if (f.size() != kopf.size())
            fehler(wo + ": " + std::to_string(f.size()) + " fields, the header has " + std::to_string(kopf.size()));
        auto istNull = [&](std::size_t k) { return !f[k].quoted && f[k].text.empty(); };
        auto text = [&](std::size_t k) -> std::optional<std::string> {
            if (istNull(k)) return std::nullopt;
            return f[k].text;
        };
        auto gleitkomma = [&](std::size_t k, const char* name) -> std::optional<double> {
            if (istNull(k)) return std::nullopt;
            auto d = zahl(f[k].text);
            if (!d) fehler(wo + ": " + name + " '" + f[k].text + "' is not a number");
            return d;
        };
        auto ganz16 = [&](std::size_t k, const char* name) -> std::optional<std::int64_t> {
            auto d = gleitkomma(k, name);
            if (!d) return std::nullopt;
            if (*d != std::trunc(*d) || *d < -32768 || *d > 32767)
                fehler(wo + ": " + name + " '" + f[k].text + "' is not a 16-bit integer");
            return static_cast<std::int64_t>(*d);
        };
        Zeile z;
        z.machine_type = text(iTyp);
        z.var_name = text(iName);
        z.offset_or_bitno = ganz16(iOff, "offset_or_bitno");
        z.abs_min = gleitkomma(iAbsMin, "abs_min");
        z.abs_max = gleitkomma(iAbsMax, "abs_max");
        z.Min = gleitkomma(iMin, "Min");
        z.Max = gleitkomma(iMax, "Max");
        z.Pass = ganz16(iPass, "Pass");
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

std::string mdbExport(const std::string& mdbDatei) {
    std::error_code ec;
    if (!fs::is_regular_file(mdbDatei, ec)) fehler("'" + mdbDatei + "' does not exist");
    // A name starting with "-" would read as an option.
    const std::string datei = (!mdbDatei.empty() && mdbDatei.front() == '-') ? "./" + mdbDatei : mdbDatei;
    int aus[2], err[2];
    if (::pipe2(aus, O_CLOEXEC) != 0) fehler(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(aus[0]);
        ::close(aus[1]);
        fehler(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::string a0 = "mdb-export", a1 = datei, a2 = "PRESET_DEFS";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "mdb-export", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(aus[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(aus[0]);
        ::close(err[0]);
        fehler(std::string("cannot run mdb-export (package mdbtools): ") + std::strerror(rc));
    }
    // Standard error is small; read standard output to its end, then standard error.
    auto allesLesen = [](int fd) {
        std::string s;
        char puffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, puffer, sizeof puffer);
            if (n > 0) s.append(puffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        ::close(fd);
        return s;
    };
    std::string ausgabe = allesLesen(aus[0]);
    std::string fehlertext = allesLesen(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!fehlertext.empty() && (fehlertext.back() == '\n' || fehlertext.back() == '\r')) fehlertext.pop_back();
        fehler("mdb-export could not read table PRESET_DEFS of '" + mdbDatei + "'" +
               (fehlertext.empty() ? std::string() : ": " + fehlertext));
    }
    return ausgabe;
}

}  // namespace tavoline::presets
