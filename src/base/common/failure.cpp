#include "common/failure.h"

#include <utility>

namespace tavoline {

std::string standardBeschreibung(FehlerNr nr) {
    switch (nr) {
        case FehlerNr::UngueltigerAufruf: return "Invalid procedure call or argument";
        case FehlerNr::Ueberlauf: return "Overflow";
        case FehlerNr::IndexAusserhalb: return "Subscript out of range";
        case FehlerNr::Typenkonflikt: return "Type mismatch";
        case FehlerNr::DateiNichtGefunden: return "File not found";
        case FehlerNr::ObjektFehlt: return "Object variable or With block variable not set";
        case FehlerNr::MemberFehlt: return "Object doesn't support this property or method";
    }
    return "Application-defined or object-defined error";
}

Failure::Failure(std::int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {}

void fail(FehlerNr nr, std::string description, std::string source) {
    if (description.empty()) description = standardBeschreibung(nr);
    throw Failure(static_cast<std::int32_t>(nr), std::move(description), std::move(source));
}

}  // namespace tavoline
