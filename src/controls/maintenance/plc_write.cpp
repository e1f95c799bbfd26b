// WerteSchreiben: hands the operator's confirmed changes to the PLC and returns the screen to
// normal. Only the elements of items with a pending change are written (contiguous items in one
// request each), a reset request sets only bit 15 of the item's status word, and the change flag
// "tvl_aender" follows only once every element of the OK is known to be in the PLC. A change stays
// pending (marks, OK and ESC) until its change flag is in: nothing is forgotten before it is
// committed, and an OK after a failure writes it again.
//
// A write whose answer never came is decided from what the PLC holds at the next contact. ESC
// withdraws what an uncommitted OK left in the PLC (bit 15 cleared, the interval the PLC had
// before); a withdrawal that cannot be written is retried at every contact, and no change flag is
// written before it is in. After the flag the PLC's takeover (the flag back at 0) is watched.
#include <optional>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "mglobal/procedure.h"
#include "maintenance/stored_units.h"
#include "maintenance/write_journal.h"
#include "platform/product_texts.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

using platform::Value;
using platform::WriteOutcome;
using platform::WriteResult;

namespace {
const char* const kVorgabe = "tvl_vorgabe";
const char* const kBits = "tvl_bits";
const char* const kIst = "tvl_istwert";
const char* const kLetzter = "tvl_letzter";
const char* const kAender = "tvl_aender";
constexpr std::uint16_t kOhneBit15 = 0x7FFF, kBit15 = 0x8000;

std::string variable(const char* member) { return std::string("Ch1.T_tvl<.") + member + ">"; }

platform::PlcChannel& kanal(const platform::Runtime& rt) {
    if (!rt.plc) fail(FehlerNr::UngueltigerAufruf, "Channel Ch1 is not connected");
    return *rt.plc;
}

// A write that did not come back done fails its step, so the failure is reported.
void gemeldet(const WriteResult& r) {
    if (!r.done()) fail(FehlerNr::UngueltigerAufruf, r.reason.empty() ? "PLC write failed" : r.reason);
}

std::int32_t element(const Value& v, int item) { return v.at(static_cast<std::size_t>(item - 1)).toLong().value(); }

double ganz(std::int32_t gespeichert, Integer gruppe) {
    return static_cast<double>(ausGespeichert(Value(gespeichert), gruppe).value());
}
}  // namespace

// One record per item and outcome (the journal's fields: kind "interval" old -> new interval, kind
// "reset" old = the reference value at the request and new = the reference value after the
// takeover). A record that cannot be stored fails the calling step.
void TVL::Protokoll(int item, bool reset, double alt, std::optional<double> neu, const char* ergebnis) {
    platform::JournalValue n;
    if (neu) n = *neu;
    SchreibenProtokollieren(*this, reset ? "reset" : "interval", item, alt, n, ergebnis);
}

bool TVL::UebergabeOffen() const {
    const PlcUebergabe& u = uebergabe_;
    if (u.flagUnbekannt || u.ruecknahme) return true;
    for (std::size_t i = 0; i < 30; ++i) {
        if (u.vorgabe[i].stand != ImPlc::Nein || u.vorgabe[i].versucht) return true;
        if (u.reset[i].stand != ImPlc::Nein || u.reset[i].versucht) return true;
    }
    return false;
}

void TVL::Festschreiben() {
    Procedure p("WerteSchreiben");
    PlcUebergabe& u = uebergabe_;
    for (int i = 1; i <= 30; ++i) {
        WartungsSatz& w = Wartungen(i);
        ElementStand& v = u.vorgabe[static_cast<std::size_t>(i - 1)];
        if (v.stand == ImPlc::Ja) {
            const double alt = static_cast<double>(w.Intervall.value());
            p([&] {
                w.Vorgabe = ausGespeichert(Value(v.neu), w.Gruppe);
                w.Intervall = w.Vorgabe;
            });
            w.VorgabeGeaendert = false;
            const double neu = static_cast<double>(w.Vorgabe.value());
            u.offen.push_back({i, false, alt, neu});
            p([&] { Protokoll(i, false, alt, neu, "written"); });
        }
        if (v.stand != ImPlc::Unbekannt) v = {};
        ElementStand& r = u.reset[static_cast<std::size_t>(i - 1)];
        if (r.stand == ImPlc::Ja) {
            w.ResetAngefordert = false;
            w.ResetMarkiert = false;
            const double alt = static_cast<double>(w.Istwert.value());
            u.offen.push_back({i, true, alt, 0});
            p([&] { Protokoll(i, true, alt, std::nullopt, "written"); });
        }
        if (r.stand != ImPlc::Unbekannt) r = {};
    }
    u.flagUnbekannt = false;
    u.flagGeschrieben = true;
    u.ticksSeitFlag = 0;
}

namespace {
bool nochAusstehend(const Array<WartungsSatz, 1, 30>& w) {
    for (const auto& s : w)
        if (s.VorgabeGeaendert || s.ResetAngefordert) return true;
    return false;
}
}  // namespace

bool TVL::UebergabeKlaeren(bool melden) {
    PlcUebergabe& u = uebergabe_;
    bool vorgabeUnbekannt = false, resetUnbekannt = false;
    for (std::size_t i = 0; i < 30; ++i) {
        vorgabeUnbekannt = vorgabeUnbekannt || u.vorgabe[i].stand == ImPlc::Unbekannt;
        resetUnbekannt = resetUnbekannt || u.reset[i].stand == ImPlc::Unbekannt;
    }
    if (!vorgabeUnbekannt && !resetUnbekannt && !u.flagUnbekannt) return true;

    Procedure p("WerteSchreiben");
    // Read back afresh; without an answer nothing is decided (quietly on a tick: the next one
    // tries again).
    bool alle = true;
    const auto zurueck = [&](const char* m) {
        std::optional<Value> v;
        const auto lesen = [&] { v = kanal(rt()).readBack(m); };
        if (melden) p(lesen);
        else {
            try {
                lesen();
            } catch (...) {
            }
        }
        if (!v) alle = false;
        return v;
    };
    const bool bitsNoetig = resetUnbekannt || u.flagUnbekannt;
    std::optional<Value> vorgabe, bits, ist, letzter, aender;
    if (vorgabeUnbekannt) vorgabe = zurueck(kVorgabe);
    if (alle && bitsNoetig) bits = zurueck(kBits);
    if (alle && bitsNoetig) ist = zurueck(kIst);
    if (alle && bitsNoetig) letzter = zurueck(kLetzter);
    if (alle && u.flagUnbekannt) aender = zurueck(kAender);
    if (!alle) return false;

    const bool warAusstehend = nochAusstehend(Wartungen);
    p([&] {
        for (int i = 1; i <= 30; ++i) {
            ElementStand& v = u.vorgabe[static_cast<std::size_t>(i - 1)];
            if (v.stand == ImPlc::Unbekannt) v.stand = element(*vorgabe, i) == v.neu ? ImPlc::Ja : ImPlc::Nein;
        }
        bool uebernommen = false;  // a reset request of ours has been carried out by the PLC
        bool bit15Steht = false;   // one of ours still waits in the PLC
        for (int i = 1; i <= 30 && bits; ++i) {
            ElementStand& r = u.reset[static_cast<std::size_t>(i - 1)];
            if (r.stand == ImPlc::Nein) continue;
            const std::int32_t w = element(*bits, i);
            if (w & kBit15) {
                r.stand = ImPlc::Ja;
                bit15Steht = true;
            } else if (element(*ist, i) != r.istVorher || element(*letzter, i) != r.letzterVorher) {
                // Taken over already: done, never to be sent again.
                r.stand = ImPlc::Ja;
                uebernommen = true;
            } else {
                r.stand = ImPlc::Nein;
            }
        }
        if (u.flagUnbekannt) {
            if (aender->toLong() == 1 || (uebernommen && !bit15Steht)) Festschreiben();
            else u.flagUnbekannt = false;  // it did not arrive: the change stays pending
        } else if (uebernommen) {
            // Another change flag (another panel's) took our requests over with its own.
            Festschreiben();
        }
    });
    NachFestschreiben(warAusstehend);
    return true;
}

void TVL::NachFestschreiben(bool warAusstehend) {
    if (!warAusstehend || nochAusstehend(Wartungen)) return;
    // Committed after all: the confirmation ends as after a successful OK.
    Procedure p("WerteSchreiben");
    p([&] { BestaetigungOffen = false; });
    p([&] { BestaetigungBeenden("WerteSchreiben"); });
    p([&] { EingabeDarstellen(false); });
    p([&] { FußzeileFreigabe(true); });
    p([&] { DatenAnzeigen(); });
}

bool TVL::Zuruecknehmen(bool melden) {
    Procedure p("Zuruecknehmen");
    PlcUebergabe& u = uebergabe_;
    bool alle = true;
    for (int i = 1; i <= 30; ++i) {
        WartungsSatz& w = Wartungen(i);
        ElementStand& v = u.vorgabe[static_cast<std::size_t>(i - 1)];
        if (v.stand != ImPlc::Nein) {
            // The interval the PLC had before.
            WriteResult r{WriteOutcome::Failed, {}};
            p([&] {
                r = kanal(rt()).writeElements(kVorgabe, static_cast<std::size_t>(i - 1), {Value(v.vorher)});
                gemeldet(r);
            });
            if (!r.done()) alle = false;
            else v.stand = ImPlc::Nein;
        }
        if (v.stand == ImPlc::Nein && v.versucht) {
            p([&] { Protokoll(i, false, ganz(v.vorher, w.Gruppe), ganz(v.neu, w.Gruppe), "withdrawn"); });
            v = {};
        }
        ElementStand& r = u.reset[static_cast<std::size_t>(i - 1)];
        if (r.stand != ImPlc::Nein) {
            // Bit 15 cleared, every other bit as the PLC has it.
            WriteResult res{WriteOutcome::Failed, {}};
            p([&] {
                res = kanal(rt()).maskWrite(kBits, static_cast<std::size_t>(i - 1), kOhneBit15, 0);
                gemeldet(res);
            });
            if (!res.done()) alle = false;
            else r.stand = ImPlc::Nein;
        }
        if (r.stand == ImPlc::Nein && r.versucht) {
            p([&] { Protokoll(i, true, ganz(r.istVorher, w.Gruppe), std::nullopt, "withdrawn"); });
            r = {};
        }
    }
    // A flag without answer that the read-back did not decide belongs to the withdrawn change.
    if (alle) u.flagUnbekannt = false;
    const bool vorher = u.ruecknahme;
    u.ruecknahme = !alle;
    if (!alle && melden && !vorher)
        p([&] {
            rt().hst().messageBox(platform::ProduktText(
                rt(), "Tavoline.WithdrawFailed",
                "The cancelled change could not be withdrawn from the PLC. It is tried again as soon as the PLC "
                "answers; no other change is handed over before."));
        });
    return alle;
}

void TVL::WerteSchreiben() {
    Procedure p("WerteSchreiben");
    PlcUebergabe& u = uebergabe_;
    bool fehlgeschlagen = false;

    // 2: refresh; pending changes survive it.
    p([&] { WerteLesen(true); });

    // Earlier writes without answer are decided first, and a withdrawal still owed goes before
    // anything new: no change flag may carry a cancelled change along.
    const bool warAusstehend = nochAusstehend(Wartungen);
    if (!UebergabeKlaeren(true)) fehlgeschlagen = true;
    if (!fehlgeschlagen && warAusstehend && !nochAusstehend(Wartungen)) return;  // committed meanwhile
    if (!fehlgeschlagen && u.ruecknahme && !Zuruecknehmen(false)) fehlgeschlagen = true;

    // 3: intervals, only of the items whose change is pending; contiguous items in one request.
    if (!fehlgeschlagen) {
        std::optional<Value> bild;  // what the PLC had, for a later withdrawal
        p([&] { bild = rt().vars().read(variable(kVorgabe)); });
        std::vector<std::pair<int, std::int32_t>> werte;
        for (int i = 1; i <= 30; ++i) {
            WartungsSatz& w = Wartungen(i);
            if (!p.test([&] { return w.VorgabeGeaendert; })) continue;
            if (!bild) {
                fehlgeschlagen = true;  // stays pending for a later OK
                continue;
            }
            bool ok = false;
            std::int32_t neu = 0;
            p([&] {
                neu = inGespeichert(CLng(SollWert(Zuordnung(i)).value()), w.Gruppe).value();
                ok = true;
            });
            if (!ok) {
                w.VorgabeGeaendert = false;  // a value that does not fit is not written
                continue;
            }
            werte.emplace_back(i, neu);
        }
        for (std::size_t a = 0; a < werte.size();) {
            std::size_t b = a + 1;
            while (b < werte.size() && werte[b].first == werte[b - 1].first + 1) ++b;
            std::vector<Value> lauf;
            for (std::size_t k = a; k < b; ++k) lauf.emplace_back(werte[k].second);
            WriteResult r{WriteOutcome::Failed, {}};
            p([&] {
                r = kanal(rt()).writeElements(kVorgabe, static_cast<std::size_t>(werte[a].first - 1), lauf);
                gemeldet(r);
            });
            for (std::size_t k = a; k < b; ++k) {
                const int i = werte[k].first;
                ElementStand& e = u.vorgabe[static_cast<std::size_t>(i - 1)];
                // What the PLC had and what was tried, for a withdrawal and its record.
                if (e.stand == ImPlc::Nein) p([&] { e.vorher = element(*bild, i); });
                e.neu = werte[k].second;
                if (r.outcome != WriteOutcome::Failed) e.stand = r.done() ? ImPlc::Ja : ImPlc::Unbekannt;
                e.versucht = true;
            }
            if (!r.done()) fehlgeschlagen = true;
            a = b;
        }
    }

    // 4: reset requests: bit 15 of the status word, bits 0..14 as the PLC has them.
    {
        std::optional<Value> bits, ist, letzter;
        p([&] { bits = rt().vars().read(variable(kBits)); });
        p([&] { ist = rt().vars().read(variable(kIst)); });
        p([&] { letzter = rt().vars().read(variable(kLetzter)); });
        for (int i = 1; i <= 30; ++i) {
            WartungsSatz& w = Wartungen(i);
            if (!p.test([&] { return w.ResetAngefordert; })) continue;
            if (fehlgeschlagen || !bits || !ist || !letzter) {
                fehlgeschlagen = true;
                continue;
            }
            WriteResult r{WriteOutcome::Failed, {}};
            p([&] {
                r = kanal(rt()).maskWrite(kBits, static_cast<std::size_t>(i - 1), kOhneBit15, kBit15);
                gemeldet(r);
            });
            ElementStand& e = u.reset[static_cast<std::size_t>(i - 1)];
            if (e.stand == ImPlc::Nein) {
                p([&] {
                    e.vorher = element(*bits, i);
                    e.istVorher = element(*ist, i);
                    e.letzterVorher = element(*letzter, i);
                });
            }
            e.neu = static_cast<std::int16_t>((e.vorher & kOhneBit15) | kBit15);
            if (r.outcome != WriteOutcome::Failed) e.stand = r.done() ? ImPlc::Ja : ImPlc::Unbekannt;
            e.versucht = true;
            if (!r.done()) fehlgeschlagen = true;
        }
    }

    // 5: the change flag, only once every element of this OK is in the PLC.
    if (!fehlgeschlagen) {
        WriteResult r{WriteOutcome::Failed, {}};
        p([&] {
            r = kanal(rt()).writeElements(kAender, 0, {Value(std::int16_t{1})});
            gemeldet(r);
        });
        if (r.done()) {
            p([&] { Festschreiben(); });
        } else {
            fehlgeschlagen = true;
            if (r.outcome == WriteOutcome::Unknown) u.flagUnbekannt = true;
        }
    }

    if (fehlgeschlagen) {
        // Every change of this OK stays pending, and is recorded as not written.
        for (int item = 1; item <= 30; ++item) {
            const WartungsSatz& w = Wartungen(item);
            if (w.VorgabeGeaendert) {
                double neu = 0;
                p([&] { neu = static_cast<double>(CLng(SollWert(Zuordnung(item)).value()).value()); });
                p([&] { Protokoll(item, false, static_cast<double>(w.Intervall.value()), neu, "failed"); });
            }
            if (w.ResetAngefordert)
                p([&] {
                    Protokoll(item, true, static_cast<double>(w.Istwert.value()), std::nullopt, "failed");
                });
        }
        // The confirmation stays pending: footer keys 10 and 11 remain OK and ESC.
        WerteGeaendert = true;
        BestaetigungOffen = true;
        p([&] {
            rt().hst().messageBox(
                platform::ProduktText(rt(), platform::kTextSchreibfehler, "Values could not be written to the PLC !"));
        });
        // Marks follow what is still pending; entries still pending keep their green.
        p([&] { EingabeDarstellen(true); });
        p([&] { DatenAnzeigen(); });
        return;
    }
    // 1, 6-8: the confirmation ends, the rows and the footer return to normal.
    p([&] { BestaetigungBeenden("WerteSchreiben"); });
    p([&] { EingabeDarstellen(false); });
    p([&] { FußzeileFreigabe(true); });
    p([&] { DatenAnzeigen(); });
}

void TVL::UebergabePruefen() {
    Procedure p("Timer_Timer");
    PlcUebergabe& u = uebergabe_;
    if (!rt().plc) return;
    platform::LinkStatus link;
    p([&] { link = rt().plc->link(); });
    if (link.data != platform::DataQuality::Current) return;  // no contact: nothing to decide
    UebergabeKlaeren(false);
    if (u.ruecknahme) Zuruecknehmen(false);
    // A reset request of ours in the PLC, acknowledged but without our change flag, may be taken
    // over by another panel's flag (there is one flag for the block): then it is done, and must
    // not be sent again.
    if (!u.ruecknahme) {
        bool wartet = false;
        for (const ElementStand& r : u.reset) wartet = wartet || r.stand == ImPlc::Ja;
        std::optional<Value> bits, ist, letzter;
        if (wartet) {
            p([&] { bits = rt().vars().read(variable(kBits)); });
            p([&] { ist = rt().vars().read(variable(kIst)); });
            p([&] { letzter = rt().vars().read(variable(kLetzter)); });
        }
        if (bits && ist && letzter) {
            bool uebernommen = false;
            p([&] {
                for (int i = 1; i <= 30; ++i) {
                    const ElementStand& r = u.reset[static_cast<std::size_t>(i - 1)];
                    if (r.stand == ImPlc::Ja && !(element(*bits, i) & kBit15) &&
                        (element(*ist, i) != r.istVorher || element(*letzter, i) != r.letzterVorher))
                        uebernommen = true;
                }
            });
            if (uebernommen) {
                const bool warAusstehend = nochAusstehend(Wartungen);
                p([&] { Festschreiben(); });
                NachFestschreiben(warAusstehend);
            }
        }
    }
    if (!u.flagGeschrieben) return;
    std::optional<Value> aender;
    p([&] { aender = rt().vars().read(variable(kAender)); });
    if (!aender) return;
    if (aender->toLong() == 0) {
        // Taken over: the records get the values the PLC has now.
        for (const Uebernahme& o : u.offen) {
            const WartungsSatz& w = Wartungen(o.item);
            const double neu = o.reset ? static_cast<double>(w.Istwert.value()) : static_cast<double>(w.Intervall.value());
            p([&] { Protokoll(o.item, o.reset, o.alt, neu, "taken_over"); });
        }
        u.offen.clear();
        u.flagGeschrieben = false;
        u.uebernahmeFehlt = false;
        return;
    }
    ++u.ticksSeitFlag;
    int frist = 10;
    p([&] { frist = rt().plc->takeoverSeconds(); });
    if (u.ticksSeitFlag >= frist && !u.uebernahmeFehlt) {
        u.uebernahmeFehlt = true;
        for (const Uebernahme& o : u.offen) p([&] {
                Protokoll(o.item, o.reset, o.alt, o.reset ? std::nullopt : std::optional<double>(o.neu), "not_taken_over");
            });
        p([&] {
            rt().hst().messageBox(platform::ProduktText(rt(), "Tavoline.TakeoverMissing",
                                                        "the PLC has not taken the change over"));
        });
    }
}

}  // namespace tavoline
