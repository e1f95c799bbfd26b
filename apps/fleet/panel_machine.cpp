#include "panel_machine.h"

#include <algorithm>

#include "scenario/script.h"
#include "sim/simulated_plc.h"
#include "upkeep/maintenance_watch.h"

namespace tavoline::fleet {

namespace fs = std::filesystem;
namespace pj = platform::journal;

namespace {
// The machine's copy of the project without the template's own log folder.
void copyProject(const fs::path& from, const fs::path& to) {
    if (fs::exists(to / "project.toml")) return;
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        if (e.path().filename() == "log") continue;
        fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}
}  // namespace

PanelMachine::PanelMachine(Settings s) : s_(std::move(s)), rng_(s_.seed) {
    copyProject(s_.project, s_.folder);
    scenario::PanelOptions o;
    o.project = s_.folder.string();
    o.plc = "sim";
    o.machine = s_.number;
    o.password = 5;
    o.simulatedClockFrom = Clock::now();
    session_ = std::make_unique<scenario::Session>(o);
    if (auto* sim = dynamic_cast<platform::SimulatedPlc*>(&session_->plc()))
        for (double& r : sim->rates) r *= s_.speed / 3600.0;
    session_->create();
    session_->show();
    feed_ = std::make_unique<plant::JournalDbFeed>(session_->journal());
}

PanelMachine::~PanelMachine() = default;

void PanelMachine::advance(Clock::time_point now) {
    // The panel's clock follows the real one a second per tick, at most a minute of catching up.
    for (int n = 0; n < 60 && session_->clock().now() + std::chrono::seconds(1) <= now; ++n) session_->tick();
    const pj::DueList due = session_->watch().dueList(session_->tvl(), pj::unixSeconds(session_->clock().now()));
    const bool anyDue = std::any_of(due.items.begin(), due.items.end(), [](const pj::DueItem& i) { return i.state == "due"; });
    if (!anyDue || std::uniform_real_distribution<double>(0, 1)(rng_) >= s_.resetChance) return;
    // The operator opens the reset screen, picks a row and confirms.
    const int row = std::uniform_int_distribution<int>(1, 8)(rng_);
    try {
        scenario::runScript(*session_, scenario::parseScript("touch TasteAnzeige 2\ntouch Tasten " + std::to_string(row) +
                                                             "\nfooter 10\n"));
    } catch (const std::exception&) {
        // A row without an item: nothing to reset this time.
    }
}

nlohmann::json PanelMachine::items(Clock::time_point) const {
    const pj::DueList due = session_->watch().dueList(session_->tvl(), pj::unixSeconds(session_->clock().now()));
    return nlohmann::json(pj::toJson(due)["items"]);
}

nlohmann::json PanelMachine::link() const {
    const platform::LinkStatus l = session_->plc().link();
    return {{"state", session_->tvl().Header().linkState},
            {"since", l.since ? nlohmann::json(tavoline::platform::isoTime(*l.since)) : nlohmann::json(nullptr)},
            {"data", platform::dataQualityName(l.data)}};
}

}  // namespace tavoline::fleet
