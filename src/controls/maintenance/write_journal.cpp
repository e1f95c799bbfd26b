#include "maintenance/write_journal.h"

#include "tvl/tvl.h"

namespace tavoline {

void SchreibenProtokollieren(TVL& t, const char* kind, int item, platform::JournalValue alt, platform::JournalValue neu,
                             const char* ergebnis) {
    platform::Journal* j = t.rt().journal;
    if (!j) return;
    platform::JournalEvent e;
    e.kind = kind;
    e.item = item;
    try {
        e.name = t.rt().txt().text(t.Wartungen(item).Text);
    } catch (...) {
        e.name = t.Wartungen(item).Text;
    }
    e.oldValue = std::move(alt);
    e.newValue = std::move(neu);
    e.outcome = ergebnis;
    e.level = t.PasswortStufe;
    j->record(e);
}

}  // namespace tavoline
