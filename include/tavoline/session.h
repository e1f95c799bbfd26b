#pragma once
// One panel on a project folder: the embedded runtime (variables, PLC channel, project service,
// language texts, host, error log) set up from the project's files and the panel's identity
// options, and the TVL control created and shown on it, as a host does.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <tavoline/project_folder.h>
#include <tavoline/recording_host.h>
#include <tavoline/text_lists.h>
#include <tavoline/variable_store.h>
#include <tavoline/runtime.h>
#include <tavoline/tvl.h>

// Held by the session, reached through it; their headers stay inside the library.
namespace tavoline::platform::journal {
class JournalDb;
}
namespace tavoline::upkeep {
class MaintenanceWatch;
class PlantLink;
// Opens the plant view's link that a project asks for in its project.toml, or null when it asks for
// none; throws std::runtime_error for settings that cannot be used.
using PlantLinkFactory = std::function<std::unique_ptr<PlantLink>(const std::string& projectTomlPath,
                                                                  platform::journal::JournalDb& journal)>;
}

namespace tavoline::scenario {

// Opens a PLC channel for a "modbus://HOST:PORT" address with the project's settings file.
using PlcFactory = std::function<std::unique_ptr<platform::PlcChannel>(const std::string& address,
                                                                       const std::string& projectTomlPath)>;

struct PanelOptions {
    std::string project = "example/project";
    std::optional<int> resolution;
    std::optional<std::string> language;
    std::optional<int> machine;
    std::optional<int> password;
    std::string plc;  // "sim", "modbus://HOST:PORT"; empty: the project's setting
    // How a Modbus address is opened; programs that link the Modbus adapter pass it in. Empty: a
    // Modbus address is refused with a clear message.
    PlcFactory modbus;
    // A tick waits (bounded) for the next poll of a real PLC, so scenarios stay deterministic; a
    // window's tick only reads the process image and returns.
    bool tickWaitsForPoll = true;
    // The run's clock: empty, the wall clock; set, a simulated clock that starts at that time and
    // advances one second per tick.
    std::optional<platform::Clock::time_point> simulatedClockFrom;
    // How the plant view is reached (project.toml [mqtt]); programs that link it pass it in. Empty:
    // the session publishes nothing.
    upkeep::PlantLinkFactory plant;
};


class Session {
public:
    // Loads the project; fails with a clear message (std::runtime_error) on a bad project.
    explicit Session(PanelOptions options);
    ~Session();

    TVL& tvl() { return *tvl_; }
    platform::VariableStore& variables() { return vars_; }
    platform::PlcChannel& plc() { return *plc_; }
    platform::ProjectFolder& project() { return *project_; }
    platform::TextLists& texts() { return texts_; }
    platform::RecordingHost& host() { return host_; }
    std::vector<platform::Report>& reports() { return reports_; }
    const PanelOptions& options() const { return options_; }
    // The ports the control was created on.
    const platform::Runtime& runtime() const { return runtime_; }
    const platform::Clock& clock() const { return *clock_; }
    // The simulated clock of a scenario run; null on the wall clock.
    platform::SimulatedClock* simulatedClock() { return simulatedClock_; }
    // The project's maintenance journal (log/journal.db) and what watches the items for it.
    platform::journal::JournalDb& journal() { return *journal_; }
    upkeep::MaintenanceWatch& watch() { return *watch_; }
    // The plant view's link; null when the project has none.
    upkeep::PlantLink* plantLink() { return plant_.get(); }

    // The host platform the control is created on, in place of the recording one (before create()).
    void setHost(platform::Host* h) { runtime_.host = h; }
    void create();    // TVL created and initialised
    // How many controls this session has created: a host that hooks into the control's widgets
    // sees from it that there is a new one.
    std::uint64_t controlsCreated() const { return controlsCreated_; }
    void show();      // made visible and shown
    void hide();
    void tick();      // one second: the PLC advances, the timer ticks if it runs
    void recreate();  // torn down and created anew, then shown
    void terminate();
    // The header's link text in the project's language, from the channel's link and the control's
    // takeover watch; empty for an in-process PLC with nothing to say.
    std::string linkText();
    void updateLink();  // the header gets it

    std::vector<std::string> shownMessages;  // for the dump

private:
    void install();
    void publish(bool now = false);
    nlohmann::json link();
    PanelOptions options_;
    platform::VariableStore vars_;
    std::unique_ptr<platform::PlcChannel> plc_;
    std::unique_ptr<platform::ProjectFolder> project_;
    platform::TextLists texts_;
    platform::RecordingHost host_;
    std::vector<platform::Report> reports_;
    platform::Runtime runtime_;
    std::unique_ptr<platform::Clock> clock_;
    platform::SimulatedClock* simulatedClock_ = nullptr;
    std::unique_ptr<platform::journal::JournalDb> journal_;
    std::unique_ptr<upkeep::MaintenanceWatch> watch_;
    std::unique_ptr<upkeep::PlantLink> plant_;
    std::optional<std::pair<std::chrono::steady_clock::time_point, platform::Clock::time_point>> publishedAt_;
    std::unique_ptr<TVL> tvl_;
    std::uint64_t controlsCreated_ = 0;
};

}  // namespace tavoline::scenario
