#include "config/preset_store.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "mglobal/files.h"
#include "mglobal/procedure.h"
#include "config/ansi_text.h"
#include "platform/database.h"
#include "platform/runtime.h"

namespace tavoline {

namespace {

using platform::Abfrage;
using platform::FeldTyp;

int wartezeitMs = 2000;

// The rows in the table's own order; the rowid comes along as the row identity.
constexpr const char* kAbfrage = "SELECT PRESET_DEFS.rowid AS tavoline_rowid, PRESET_DEFS.* FROM PRESET_DEFS";
constexpr const char* kSchreiben =
    "UPDATE PRESET_DEFS SET abs_max = ?1, abs_min = ?2, offset_or_bitno = ?3, Max = ?4, Min = ?5, Pass = ?6 "
    "WHERE rowid = ?7";
// A preset without a row: the level goes into a row that has come in since the load, else a row
// is made.
constexpr const char* kStufeNachtragen =
    "UPDATE PRESET_DEFS SET Pass = ?4 WHERE rowid = (SELECT max(rowid) FROM PRESET_DEFS "
    "WHERE machine_type = ?1 AND var_name = ?2 AND offset_or_bitno = ?3)";
constexpr const char* kEinfuegen =
    "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING rowid";

std::unique_ptr<platform::Datenbank> oeffnen(const platform::Runtime& rt, const std::string& datei) {
    const platform::DatenbankOeffnen& o = rt.openDatabase;
    if (!o) fail(FehlerNr::ObjektFehlt, "Object variable or With block variable not set (database engine)");
    return o(datei, wartezeitMs);
}

[[noreturn]] void nullWert() { throw Failure(94, "Invalid use of Null", "Tavoline"); }

// A number written as text (spaces around it allowed), or nothing.
std::optional<double> zahlAusText(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    if (t.front() == '+') t.remove_prefix(1);
    double d = 0;
    const auto [ende, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || ende != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

double alsDouble(const Abfrage& r, int i) {
    switch (r.typ(i)) {
        case FeldTyp::Ganzzahl: return static_cast<double>(r.ganzzahl(i));
        case FeldTyp::Gleitkomma: return r.gleitkomma(i);
        case FeldTyp::Text:
            if (auto d = zahlAusText(r.text(i))) return *d;
            fail(FehlerNr::Typenkonflikt);
        case FeldTyp::Null: nullWert();
        case FeldTyp::Blob: break;
    }
    fail(FehlerNr::Typenkonflikt);
}

Integer alsInteger(const Abfrage& r, int i) {
    if (r.typ(i) == FeldTyp::Ganzzahl) return Integer::from(r.ganzzahl(i));
    return Integer::fromDouble(alsDouble(r, i));
}

std::string zahlText(double d) {
    char puffer[32];
    const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, d);
    return std::string(puffer, ende);
}

std::string alsText(const Abfrage& r, int i) {
    switch (r.typ(i)) {
        case FeldTyp::Text: return r.text(i);
        case FeldTyp::Ganzzahl: return std::to_string(r.ganzzahl(i));
        case FeldTyp::Gleitkomma: return zahlText(r.gleitkomma(i));
        case FeldTyp::Null: nullWert();
        case FeldTyp::Blob: break;
    }
    fail(FehlerNr::Typenkonflikt);
}

struct Spalten {
    int rowid = 0, machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass;
};

// Every column the store reads must be there; a table without one cannot serve as the preset table.
Spalten spaltenSuchen(const Abfrage& r) {
    auto such = [&](const char* name) {
        const int i = r.spalte(name, 1);
        if (i < 0) throw Failure(3265, std::string("Item not found in this collection: ") + name, "Tavoline");
        return i;
    };
    Spalten s;
    s.machine_type = such("machine_type");
    s.var_name = such("var_name");
    s.offset_or_bitno = such("offset_or_bitno");
    s.abs_min = such("abs_min");
    s.abs_max = such("abs_max");
    s.Min = such("Min");
    s.Max = such("Max");
    s.Pass = such("Pass");
    return s;
}

// machine_type compares as a number when the row holds a number there, as text otherwise.
bool maschinentypPasst(const Abfrage& r, int i, const std::string& Maschinentyp) {
    switch (r.typ(i)) {
        case FeldTyp::Text: return r.text(i) == Maschinentyp;
        case FeldTyp::Ganzzahl:
        case FeldTyp::Gleitkomma: {
            const auto d = zahlAusText(Maschinentyp);
            return d && r.gleitkomma(i) == *d;
        }
        default: return false;
    }
}

bool namePasst(const Abfrage& r, int i, const std::string& Variable) {
    if (Variable == "alle") return true;
    switch (r.typ(i)) {
        case FeldTyp::Text: return r.text(i) == Variable;
        case FeldTyp::Ganzzahl:
        case FeldTyp::Gleitkomma: return alsText(r, i) == Variable;
        default: return false;
    }
}

// The row of a preset that had none at its load, inside the write's transaction.
void neueZeile(platform::Datenbank& db, PresetDef& e, const std::string& maschinentyp) {
    const std::int64_t offset = e.offset_or_bitno.value();
    const std::unique_ptr<Abfrage> nachtragen = db.abfrage(kStufeNachtragen);
    nachtragen->bind(1, maschinentyp);
    nachtragen->bind(2, e.var_name);
    nachtragen->bind(3, offset);
    nachtragen->bind(4, std::int64_t{e.Pass.value()});
    nachtragen->step();
    if (db.changes() > 0) return;
    const std::unique_ptr<Abfrage> neu = db.abfrage(kEinfuegen);
    neu->bind(1, maschinentyp);
    neu->bind(2, e.var_name);
    neu->bind(3, offset);
    neu->bind(4, e.abs_min);
    neu->bind(5, e.abs_max);
    neu->bind(6, e.Min);
    neu->bind(7, e.Max);
    neu->bind(8, std::int64_t{e.Pass.value()});
    if (!neu->step()) fail(FehlerNr::ObjektFehlt, "The new preset row '" + e.var_name + "' has no identity");
    e.Lesezeichen = neu->ganzzahl(0);
    while (neu->step()) {
    }
}

}  // namespace

void PresetWartezeitSetzen(int millisekunden) { wartezeitMs = millisekunden < 0 ? 0 : millisekunden; }
int PresetWartezeit() { return wartezeitMs; }

Integer INI_Datenbank_Einlesen(const platform::Runtime& rt, const std::string& Datenbank, const std::string& Maschinentyp,
                               const std::string& Variable) {
    Procedure p("INI_Datenbank_Einlesen");
    std::string datei;
    p([&] { datei = HoleDateiNamen(rt, Datenbank); });
    // A missing file has had its message; there is nothing to load.
    if (datei.empty()) {
        MService().PresetAnzahl = 0;
        return 0;
    }
    std::unique_ptr<platform::Datenbank> db;
    std::unique_ptr<Abfrage> rs;
    Spalten sp{};
    bool bereit = false;
    p([&] {
        db = oeffnen(rt, datei);
        rs = db->abfrage(kAbfrage);
        sp = spaltenSuchen(*rs);
        bereit = true;
    });
    if (!bereit) {
        MService().PresetAnzahl = 0;
        return 0;
    }
    Integer n{0};
    bool gelesen = false;  // the rows were read to their end
    for (;;) {
        bool zeile = false, schritt = false;
        p([&] {
            zeile = rs->step();
            schritt = true;
        });
        if (!schritt) break;  // locked or damaged: reported; the load counts as failed
        if (!zeile) {
            gelesen = true;
            break;
        }
        if (!p.test([&] { return maschinentypPasst(*rs, sp.machine_type, Maschinentyp) &&
                                 namePasst(*rs, sp.var_name, Variable); }))
            continue;
        if (n >= kPresetsMax) {
            p([&] {
                fail(FehlerNr::IndexAusserhalb, "More than 350 presets match in '" + datei +
                                                    "'; only the first 350 are loaded");
            });
            gelesen = true;
            break;
        }
        p([&] { n = n + 1; });
        p([&] { MService().PresetDefs(n).Lesezeichen = rs->ganzzahl(sp.rowid); });
        p([&] { MService().PresetDefs(n).abs_max = alsDouble(*rs, sp.abs_max); });
        p([&] { MService().PresetDefs(n).abs_min = alsDouble(*rs, sp.abs_min); });
        p([&] { MService().PresetDefs(n).offset_or_bitno = alsInteger(*rs, sp.offset_or_bitno); });
        p([&] { MService().PresetDefs(n).Max = alsDouble(*rs, sp.Max); });
        p([&] { MService().PresetDefs(n).Min = alsDouble(*rs, sp.Min); });
        // The level and whether it was read go together: an unreadable level keeps the previous
        // value but is no longer taken as loaded, so its action stays refused.
        p([&] {
            PresetDef& e = MService().PresetDefs(n);
            e.Geladen = false;
            e.Pass = alsInteger(*rs, sp.Pass);
            e.Geladen = true;
        });
        p([&] { MService().PresetDefs(n).var_name = alsText(*rs, sp.var_name); });
    }
    if (!gelesen) n = 0;
    p([&] { MService().PresetAnzahl = n; });
    rs.reset();
    db.reset();
    return n;
}

Integer INI_Daten_Lesen(const std::string& Variable, Integer Offset) {
    Procedure p("INI_Daten_Lesen");
    Integer ergebnis{-1};
    const std::string gesucht = GrossSchrift(Variable);
    for (int i = 1; i <= MService().PresetAnzahl; ++i) {
        if (p.test([&] {
                return GrossSchrift(MService().PresetDefs(i).var_name) == gesucht && MService().PresetDefs(i).offset_or_bitno == Offset;
            }))
            p([&] { ergebnis = static_cast<std::int16_t>(i); });
    }
    return ergebnis;
}

Integer INI_Preset_Anfuegen(const PresetDef& Neu) {
    auto& m = MService();
    const Integer n = m.PresetAnzahl + 1;
    m.PresetDefs(n) = Neu;  // fails beyond the last entry
    m.PresetDefs(n).Lesezeichen = 0;
    m.PresetAnzahl = n;
    return n;
}

void INI_Datenbank_Schreiben(const platform::Runtime& rt, const std::string& Datenbank, const std::string& Variable,
                             const std::string& NeuMaschinentyp) {
    Procedure p("INI_Datenbank_Schreiben");
    std::string datei;
    p([&] { datei = HoleDateiNamen(rt, Datenbank); });
    if (datei.empty()) return;
    std::unique_ptr<platform::Datenbank> db;
    std::optional<platform::Transaktion> t;
    std::unique_ptr<Abfrage> upd;
    bool bereit = false;
    p([&] {
        db = oeffnen(rt, datei);
        t.emplace(*db);
        // The whole table once: a missing table, a missing column or a damaged file ends here.
        const std::unique_ptr<Abfrage> rs = db->abfrage(kAbfrage);
        spaltenSuchen(*rs);
        while (rs->step()) {
        }
        upd = db->abfrage(kSchreiben);
        bereit = true;
    });
    if (!bereit) return;  // rolled back: nothing written
    const std::string gesucht = GrossSchrift(Variable);
    for (int i = 1; i <= MService().PresetAnzahl; ++i) {
        if (!p.test([&] { return Variable == "alle" || GrossSchrift(MService().PresetDefs(i).var_name) == gesucht; })) continue;
        if (!MService().PresetDefs(i).Geladen) continue;
        if (MService().PresetDefs(i).Lesezeichen == 0) {
            if (!NeuMaschinentyp.empty()) p([&] { neueZeile(*db, MService().PresetDefs(i), NeuMaschinentyp); });
            continue;
        }
        p([&] {
            const PresetDef& e = MService().PresetDefs(i);
            upd->reset();
            upd->bind(1, e.abs_max);
            upd->bind(2, e.abs_min);
            upd->bind(3, std::int64_t{e.offset_or_bitno.value()});
            upd->bind(4, e.Max);
            upd->bind(5, e.Min);
            upd->bind(6, std::int64_t{e.Pass.value()});
            upd->bind(7, e.Lesezeichen);
            upd->step();
            if (db->changes() == 0)
                throw Failure(3167, "Record is deleted: row " + std::to_string(e.Lesezeichen) + " of '" + datei + "'",
                              "Tavoline");
        });
    }
    upd.reset();
    p([&] { t->commit(); });
    t.reset();
    db.reset();
}

}  // namespace tavoline
