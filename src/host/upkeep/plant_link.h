#pragma once
// The way from a panel to the plant view: the due list and the link state as the run's clock sees
// them. The journal's rows need no call: the link reads them from the journal itself, so nothing
// that was recorded is lost while the plant cannot be reached.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "journal/journal_db.h"
#include "platform/clock.h"

namespace tavoline::upkeep {

class PlantLink {
public:
    virtual ~PlantLink() = default;
    // Called on the panel's own thread after each look at the control; returns at once.
    virtual void update(const platform::journal::DueList& due, const nlohmann::json& link,
                        platform::Clock::time_point now) = 0;
    // Clean stop: what the journal still holds goes out while the plant can be reached (bounded),
    // then the final state. Never throws.
    virtual void stop() = 0;
};

// The factory that opens it (PlantLinkFactory) is declared with the session's options. The journal
// stays the session's and is only used on the thread that calls update() and stop().

}  // namespace tavoline::upkeep
