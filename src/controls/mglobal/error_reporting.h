#pragma once
// The shared reporter of failures: FehlerMelden hands each report to the error-message component,
// creating it on the first report (and again on the first report after a close).
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace tavoline {

void FehlerMelden(double FehlerNummer, const std::string& FehlerText, const std::string& FehlerQuelle,
                  const std::string& ProzedurName) noexcept;
void FehlerSchliessen() noexcept;

// How the module creates its component on the next first report: set by a control from its
// runtime when it is created. Without one, reports are lost.
using FehlerKomponenteFabrik = std::function<std::unique_ptr<platform::ErrorComponent>()>;
void FehlerKomponenteAnbinden(FehlerKomponenteFabrik fabrik);

}  // namespace tavoline
