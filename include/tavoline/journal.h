#pragma once
// The maintenance record: the controls report each action and its outcome here, and the journal
// behind it keeps them. A record call returns once the event is stored for good; it fails (throws
// a Failure) when it could not be stored, so the action does not report success without its row.
#include <cstdint>
#include <string>
#include <variant>

namespace tavoline::platform {

// An event's old and new value: a number in the screen's units, a state's name, or nothing.
using JournalValue = std::variant<std::monostate, double, std::string>;

struct JournalEvent {
    std::string kind;     // "reset", "interval", "access_level", "state"
    int item = 0;         // 1..30; 0 when the event concerns no item
    std::string name;     // the item's text in the current language, or the action's name
    JournalValue oldValue, newValue;
    std::string outcome;  // "written", "failed", "withdrawn", "taken_over", "not_taken_over", "saved", or a state
    int level = 0;        // the login level at the action
};

class Journal {
public:
    virtual ~Journal() = default;
    virtual void record(const JournalEvent& e) = 0;
};

}  // namespace tavoline::platform
