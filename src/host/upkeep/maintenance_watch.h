#pragma once
// Watches a shown TVL over the run's clock: samples the four group counters once a minute into the
// journal's database, estimates each group's rate, and records every item's state change in the
// journal; the due list (remaining, rate, due date, state of each configured item) is stored with
// every sample and on request, so the tools read what the run saw.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "forecast/forecast.h"
#include "journal/journal_db.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline::upkeep {

class MaintenanceWatch {
public:
    MaintenanceWatch(platform::journal::JournalDb& journal, const platform::Clock& clock,
                     forecast::Thresholds thresholds = {}, forecast::RateSettings rates = {});

    // One look at the control: a sample when a new minute of the clock has begun, and the state
    // changes since the last look. Failures of the database are kept in lastError() and retried.
    void observe(TVL& tvl);
    // Stores the due list as of now.
    void storeDueList(TVL& tvl);

    platform::journal::DueList dueList(TVL& tvl, std::int64_t now);
    std::optional<double> rate(int group) const { return rates_.at(static_cast<std::size_t>(group)); }
    const std::string& lastError() const { return lastError_; }

private:
    void load(std::int64_t now);
    bool sample(TVL& tvl, std::int64_t now);
    void states(TVL& tvl);
    std::string itemName(TVL& tvl, int item);

    platform::journal::JournalDb& journal_;
    const platform::Clock& clock_;
    forecast::Thresholds thresholds_;
    forecast::RateSettings rateSettings_;
    bool loaded_ = false;
    std::optional<std::int64_t> lastMinute_;
    std::array<std::vector<forecast::Sample>, 4> recent_;
    std::array<std::optional<double>, 4> rates_{};
    forecast::StateTracker tracker_;
    bool trackerStored_ = false;
    std::string lastError_;
};

}  // namespace tavoline::upkeep
