#include "scenario/session.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include <toml++/toml.h>

#include "common/failure.h"
#include "platform/product_texts.h"
#include "mglobal/error_reporting.h"
#include "embedded/json_error_log.h"
#include "journal/journal_db.h"
#include "sim/simulated_plc.h"
#include "sqlite/sqlite_database.h"
#include "upkeep/maintenance_watch.h"
#include "upkeep/plant_link.h"

namespace tavoline::scenario {

Session::Session(PanelOptions options) : options_(std::move(options)) {
    namespace fs = std::filesystem;
    const fs::path root(options_.project);
    if (!fs::is_directory(root)) throw std::runtime_error("Project folder '" + options_.project + "' does not exist");
    const std::string projectToml = (root / "project.toml").string();
    toml::table settings;
    if (fs::exists(projectToml)) {
        try {
            settings = toml::parse_file(projectToml);
        } catch (const toml::parse_error& e) {
            throw std::runtime_error("project.toml is not valid: " + std::string(e.description()));
        }
    }
    const std::int16_t permission = static_cast<std::int16_t>(settings["panel"]["change_permission"].value_or(1));
    project_ = std::make_unique<platform::ProjectFolder>(root.string(), permission);

    const std::string varsToml = (root / "variables.toml").string();
    try {
        if (fs::exists(varsToml)) vars_.load(varsToml);
    } catch (const Failure& f) {
        throw std::runtime_error(f.description());
    }

    std::string plcSetting = options_.plc.empty() ? settings["plc"]["channel"].value_or(std::string("sim")) : options_.plc;
    if (plcSetting == "sim") {
        auto sim = std::make_unique<platform::SimulatedPlc>();
        try {
            if (fs::exists(varsToml)) sim->loadProgram(varsToml);
        } catch (const Failure& f) {
            throw std::runtime_error(f.description());
        }
        sim->takeoverS = static_cast<int>(settings["plc"]["takeover_s"].value_or(std::int64_t{10}));
        plc_ = std::move(sim);
    } else if (plcSetting == "modbus" || plcSetting.rfind("modbus://", 0) == 0) {
        if (!options_.modbus) throw std::runtime_error("This program cannot reach a PLC over Modbus TCP");
        plc_ = options_.modbus(plcSetting, projectToml);
    } else {
        throw std::runtime_error("Unknown PLC channel '" + plcSetting + "' (sim or modbus://HOST:PORT)");
    }
    vars_.attachPlc(plc_.get());

    const std::string language = options_.language.value_or(settings["panel"]["language"].value_or(std::string("en")));
    try {
        texts_.load(root.string(), language);
    } catch (const Failure& f) {
        throw std::runtime_error(f.description());
    }
    const auto setVar = [&](const std::string& name, platform::Value v) {
        try {
            vars_.write(name, v);
        } catch (const Failure&) {
            vars_.define(name, v);
        }
    };
    if (auto r = options_.resolution ? options_.resolution : settings["panel"]["resolution"].value<int>())
        setVar("parameter<.aufloesung>", static_cast<std::int16_t>(*r));
    if (auto m = options_.machine ? options_.machine : settings["panel"]["machine"].value<int>())
        setVar("Ch-1.intern<.aktuelle_maschine>", static_cast<std::int16_t>(*m));
    if (auto p = options_.password ? options_.password : settings["panel"]["password"].value<int>())
        setVar("Ch-1.intern<.passwort>", static_cast<std::int16_t>(*p));
    setVar("Ch-1.param_client<.arabisch>", static_cast<std::int16_t>(texts_.rightToLeft() ? 1 : 0));

    if (options_.simulatedClockFrom) {
        auto c = std::make_unique<platform::SimulatedClock>(*options_.simulatedClockFrom);
        simulatedClock_ = c.get();
        clock_ = std::move(c);
    } else {
        clock_ = std::make_unique<platform::WallClock>();
    }
    journal_ = std::make_unique<platform::journal::JournalDb>(
        (root / "log" / "journal.db").string(), clock_.get(), [this]() -> std::optional<std::int64_t> {
            if (tvl_) return tvl_->MaschinenNummer.value();
            return std::nullopt;
        });
    forecast::Thresholds thresholds;
    thresholds.warnPercent = settings["maintenance"]["warn_percent"].value_or(thresholds.warnPercent);
    thresholds.warnHours = settings["maintenance"]["warn_hours"].value_or(thresholds.warnHours);
    watch_ = std::make_unique<upkeep::MaintenanceWatch>(*journal_, *clock_, thresholds);
    if (options_.plant) plant_ = options_.plant(projectToml, *journal_);
    install();
}

Session::~Session() {
    terminate();
    if (plant_) plant_->stop();
    // The module's component must not outlive the log and reports of this session.
    FehlerSchliessen();
    FehlerKomponenteAnbinden({});
}

void Session::install() {
    platform::Runtime& r = runtime_;
    r.variables = &vars_;
    r.plc = plc_.get();
    r.project = project_.get();
    r.texts = &texts_;
    r.host = &host_;
    r.recentReports = &reports_;
    r.clock = clock_.get();
    r.journal = journal_.get();
    const std::string log = project_->root() + "/log/errors.jsonl";
    r.openDatabase = &platform::sqlite::oeffneVorhandene;
    r.errorComponentFactory = [log, this] { return platform::JsonErrorLog::open(log, &reports_); };
    // Procedures may report before a control exists (the project's own loading).
    FehlerKomponenteAnbinden(r.errorComponentFactory);
}

void Session::create() {
    tvl_ = std::make_unique<TVL>(runtime_);
    ++controlsCreated_;
    tvl_->UserControl_Initialize();
}

void Session::show() {
    if (!tvl_) create();
    tvl_->model().counting = false;
    tvl_->Control().setVisible(true);
    tvl_->model().counting = true;
    tvl_->UserControl_Show();
    updateLink();
    watch_->observe(*tvl_);
}

void Session::hide() {
    if (!tvl_) return;
    tvl_->model().counting = false;
    tvl_->Control().setVisible(false);
    tvl_->model().counting = true;
}

void Session::tick() {
    if (simulatedClock_) simulatedClock_->advance(std::chrono::seconds(1));
    try {
        if (options_.tickWaitsForPoll) plc_->advance(1.0);
        else plc_->advanceWithoutWaiting(1.0);
    } catch (...) {
        // The PLC's own trouble shows in the control's reads.
    }
    if (tvl_ && tvl_->Timer().enabled()) tvl_->Timer_Timer();
    updateLink();
}

namespace {
std::string clockText(std::chrono::system_clock::time_point t, bool seconds) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char s[16];
    std::strftime(s, sizeof s, seconds ? "%H:%M:%S" : "%H:%M", &tm);
    return s;
}
}  // namespace

std::string Session::linkText() {
    const platform::LinkStatus l = plc_->link();
    const auto text = [&](const char* key, const char* english) {
        return platform::ProduktText(&texts_, std::string("Tavoline.") + key, english);
    };
    const auto add = [](std::string& t, const std::string& part) { t += (t.empty() ? "" : ", ") + part; };
    std::string t;
    if (!l.connected) {
        t = l.since ? platform::TextMit(text("LinkLost", "lost since %1"), {clockText(*l.since, true)})
                    : text("LinkConnecting", "connecting");
    } else if (l.since) {
        t = text("LinkConnected", "connected");
    }
    if (l.data == platform::DataQuality::Stale && l.valuesOf)
        add(t, platform::TextMit(text("LinkValuesOf", "values of %1"), {clockText(*l.valuesOf, false)}));
    if (l.data == platform::DataQuality::None) add(t, text("LinkNoValues", "no values from the PLC yet"));
    if (tvl_ && tvl_->UebernahmeFehlt()) add(t, text("TakeoverMissing", "the PLC has not taken the change over"));
    return t;
}

void Session::updateLink() {
    if (tvl_) tvl_->Header().linkState = linkText();
    if (tvl_) watch_->observe(*tvl_);
    publish();
}

nlohmann::json Session::link() {
    const platform::LinkStatus l = plc_->link();
    nlohmann::json j = {{"state", tvl_ ? tvl_->Header().linkState : std::string()},
                        {"since", nullptr},
                        {"data", platform::dataQualityName(l.data)}};
    if (l.since) j["since"] = platform::isoTime(*l.since);
    return j;
}

void Session::publish(bool now) {
    if (!plant_ || !tvl_) return;
    // A scenario ticks thousands of times a second: the plant sees its state every tenth of a second
    // of real time, every minute of the run's clock and at the end; a panel's tick every time.
    const auto real = std::chrono::steady_clock::now();
    const platform::Clock::time_point t = clock_->now();
    if (!now && publishedAt_ && real - publishedAt_->first < std::chrono::milliseconds(100) &&
        t - publishedAt_->second < std::chrono::seconds(60))
        return;
    publishedAt_ = {real, t};
    plant_->update(watch_->dueList(*tvl_, platform::journal::unixSeconds(t)), link(), t);
}

void Session::terminate() {
    if (tvl_) {
        // The due list as the run leaves it, for the tools that read it afterwards.
        try {
            watch_->storeDueList(*tvl_);
        } catch (const std::exception&) {
        }
        publish(true);
        tvl_->UserControl_Terminate();
        tvl_.reset();
    }
}

void Session::recreate() {
    terminate();
    create();
    show();
}

}  // namespace tavoline::scenario
