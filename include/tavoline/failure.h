#pragma once
// A failure of one step: number, description and source, as the runtime's failures carry them.
#include <cstdint>
#include <exception>
#include <string>

namespace tavoline {

// The long-established failure numbers of the runtime the controls were built for.
enum class FehlerNr : std::int32_t {
    UngueltigerAufruf = 5,     // "Invalid procedure call or argument"
    Ueberlauf = 6,             // "Overflow"
    IndexAusserhalb = 9,       // "Subscript out of range"
    Typenkonflikt = 13,        // "Type mismatch"
    DateiNichtGefunden = 53,   // "File not found"
    ObjektFehlt = 91,          // "Object variable or With block variable not set"
    MemberFehlt = 438,         // "Object doesn't support this property or method"
};

std::string standardBeschreibung(FehlerNr nr);

class Failure : public std::exception {
public:
    Failure(std::int32_t number, std::string description, std::string source);
    const char* what() const noexcept override { return description_.c_str(); }
    std::int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

private:
    std::int32_t number_;
    std::string description_;
    std::string source_;
};

// Raises a failure with the standard description of its number (or the given one).
[[noreturn]] void fail(FehlerNr nr, std::string description = {}, std::string source = "Tavoline");

}  // namespace tavoline
