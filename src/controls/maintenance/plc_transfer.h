#pragma once
// What the write path has left in the PLC and not yet committed with the change flag, and the
// watch over the PLC's takeover of a committed change. Part of the TVL's state.
#include <array>
#include <cstdint>
#include <vector>

namespace tavoline {

// Where one element written by an OK stands.
enum class ImPlc : std::uint8_t {
    Nein,       // nothing of ours in the PLC
    Ja,         // acknowledged: the PLC holds what we wrote
    Unbekannt,  // sent, no answer: the next contact reads it back
};

struct ElementStand {
    ImPlc stand = ImPlc::Nein;
    std::int32_t vorher = 0;  // the element as the PLC had it before our first write
    std::int32_t neu = 0;     // what we wrote
    // Reset requests: the item's reference and last values before, in stored units; a PLC that has
    // taken the reset over has moved them.
    std::int32_t istVorher = 0, letzterVorher = 0;
    bool versucht = false;  // an OK tried to write it and it is not committed
};

// A committed change waiting for the PLC's takeover, with its values for the record.
struct Uebernahme {
    int item = 0;
    bool reset = false;
    double alt = 0, neu = 0;  // screen units
};

struct PlcUebergabe {
    std::array<ElementStand, 30> vorgabe{}, reset{};  // index: item - 1
    bool flagUnbekannt = false;   // the change flag was sent without an answer
    bool ruecknahme = false;      // a withdrawal (ESC) is still to be written
    bool flagGeschrieben = false;  // waiting for the PLC to set the flag back to 0
    int ticksSeitFlag = 0;
    bool uebernahmeFehlt = false;  // not taken over in time; the operator has been told
    std::vector<Uebernahme> offen;
};

}  // namespace tavoline
