#include "mglobal/error_reporting.h"

#include <memory>

#include "common/failure.h"
#include "mglobal/procedure.h"
#include "platform/runtime.h"

namespace tavoline {

namespace {
// Module-wide: one component for every control of the library in this process.
std::unique_ptr<platform::ErrorComponent> FehlerKomponente;
FehlerKomponenteFabrik Fabrik;
}  // namespace

void FehlerMelden(double FehlerNummer, const std::string& FehlerText, const std::string& FehlerQuelle,
                  const std::string& ProzedurName) noexcept {
    try {
        bool neu = false;
        if (!FehlerKomponente) {
            if (Fabrik) FehlerKomponente = Fabrik();
            if (!FehlerKomponente) return;  // cannot be created: the report is lost
            neu = true;
        }
        double nr = FehlerNummer;
        std::string text = FehlerText, quelle = FehlerQuelle, prozedur = ProzedurName;
        FehlerKomponente->ErrMessage(nr, text, quelle, prozedur, neu);
    } catch (...) {
        // Swallowed: the caller goes on as if the report had been delivered.
    }
}

void FehlerKomponenteAnbinden(FehlerKomponenteFabrik fabrik) { Fabrik = std::move(fabrik); }

void FehlerSchliessen() noexcept {
    if (!FehlerKomponente) return;
    try {
        FehlerKomponente->CloseMe();
    } catch (...) {
    }
    FehlerKomponente.reset();
}

void reportCurrentFailure(std::string_view procedure) noexcept {
    try {
        try {
            throw;
        } catch (const Failure& f) {
            FehlerMelden(f.number(), f.description(), f.source(), std::string(procedure));
        } catch (const std::bad_alloc&) {
            FehlerMelden(7, "Out of memory", "Tavoline", std::string(procedure));
        } catch (const std::exception& e) {
            FehlerMelden(static_cast<double>(FehlerNr::UngueltigerAufruf), e.what(), "Tavoline", std::string(procedure));
        } catch (...) {
            FehlerMelden(static_cast<double>(FehlerNr::UngueltigerAufruf), "Unknown failure", "Tavoline",
                         std::string(procedure));
        }
    } catch (...) {
    }
}

}  // namespace tavoline
