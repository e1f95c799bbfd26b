#include "config/access_journal.h"

#include "config/mservice.h"
#include "config/preset_store.h"
#include "platform/database.h"
#include "tvl/tvl.h"

namespace tavoline {

std::string PresetDatei(const std::string& bib) { return bib + "\\" + bib + ".db"; }

namespace {
// Reads the level back from the row the save wrote, silently: the save has reported its own
// failures, and a level that did not arrive is simply not saved.
bool gespeichert(const TVL& t, const char* name, Integer pass) {
    try {
        const platform::Runtime& rt = t.rt();
        const Integer k = INI_Daten_Lesen(name, 0);
        if (k <= 0 || !rt.openDatabase) return false;
        const std::string pfad = rt.proj().fullPath(PresetDatei(t.OCXName));
        if (!rt.hst().fileExists(pfad)) return false;
        auto db = rt.openDatabase(pfad, PresetWartezeit());
        auto q = db->abfrage("SELECT Pass FROM PRESET_DEFS WHERE rowid = ?1");
        q->bind(1, MService().PresetDefs(k).Lesezeichen);
        if (!q->step()) return false;
        if (q->typ(0) == platform::FeldTyp::Ganzzahl) return q->ganzzahl(0) == pass.value();
        if (q->typ(0) == platform::FeldTyp::Gleitkomma) return q->gleitkomma(0) == pass.value();
        return false;
    } catch (...) {
        return false;
    }
}
}  // namespace

void StufeProtokollieren(TVL& t, Integer eintrag, Integer alt) {
    platform::Journal* j = t.rt().journal;
    if (!j) return;
    const char* name = eintrag == 1 ? "Reset" : "Sollwert";
    const PresetDef& d = t.PresetKopie(eintrag);
    platform::JournalEvent e;
    e.kind = "access_level";
    e.item = 0;
    e.name = name;
    e.oldValue = static_cast<double>(alt.value());
    e.newValue = static_cast<double>(d.Pass.value());
    e.outcome = d.Geladen && gespeichert(t, name, d.Pass) ? "saved" : "failed";
    e.level = t.PasswortStufe;
    j->record(e);
}

}  // namespace tavoline
