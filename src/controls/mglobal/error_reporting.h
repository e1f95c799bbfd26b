#pragma once
// The shared reporter of failures: FehlerMelden hands each report to the error-message component,
// creating it on the first report (and again on the first report after a close).
#include <string>

namespace tavoline {

void FehlerMelden(double FehlerNummer, const std::string& FehlerText, const std::string& FehlerQuelle,
                  const std::string& ProzedurName) noexcept;
void FehlerSchliessen() noexcept;

}  // namespace tavoline
