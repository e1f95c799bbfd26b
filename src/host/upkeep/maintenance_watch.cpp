#include "upkeep/maintenance_watch.h"

#include <algorithm>
#include <exception>
#include <map>

namespace tavoline::upkeep {

namespace pj = platform::journal;

namespace {
forecast::State parseState(const std::string& s) {
    for (forecast::State st : {forecast::State::not_due, forecast::State::due_soon, forecast::State::due})
        if (s == forecast::stateName(st)) return st;
    return forecast::State::none;
}

// The group counter in the units its items are counted in: tenths for groups 0..2.
double counterUnits(const platform::Value& kopf, int group) {
    const double v = kopf.at(static_cast<std::size_t>(group + 1)).toDouble();
    return group == 3 ? v : v / 10.0;
}
}  // namespace

MaintenanceWatch::MaintenanceWatch(pj::JournalDb& journal, const platform::Clock& clock, forecast::Thresholds thresholds,
                                   forecast::RateSettings rates)
    : journal_(journal), clock_(clock), thresholds_(thresholds), rateSettings_(rates) {}

void MaintenanceWatch::load(std::int64_t now) {
    for (int g = 0; g < 4; ++g) {
        auto& r = recent_[static_cast<std::size_t>(g)];
        r.clear();
        for (const pj::CounterSample& c : journal_.samples(g, now - rateSettings_.window, now)) r.push_back({c.time, c.value});
        rates_[static_cast<std::size_t>(g)] = forecast::ratePerHour(r, now, rateSettings_);
    }
    for (const auto& [item, state] : journal_.knownStates())
        if (item >= 1 && item <= 30) tracker_.set(item, parseState(state));
    loaded_ = true;
}

void MaintenanceWatch::observe(TVL& tvl) {
    const std::int64_t now = pj::unixSeconds(clock_.now());
    try {
        if (!loaded_) load(now);
        const bool sampled = sample(tvl, now);
        states(tvl);
        if (sampled) storeDueList(tvl);
        lastError_.clear();
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
}

bool MaintenanceWatch::sample(TVL& tvl, std::int64_t now) {
    const std::int64_t minute = now >= 0 ? now / 60 : (now - 59) / 60;
    if (lastMinute_ == minute) return false;
    platform::Value kopf;
    try {
        kopf = tvl.rt().vars().read("Ch1.T_tvl<.tvl_kopf>");
        if (!kopf.isArray() || kopf.size() < 5) return false;
    } catch (const std::exception&) {
        return false;  // no reading this minute (a lost link): the rate spans the gap
    }
    std::vector<pj::CounterSample> batch;
    for (int g = 0; g < 4; ++g) batch.push_back({g, now, counterUnits(kopf, g)});
    journal_.addSamples(batch);
    lastMinute_ = minute;
    for (int g = 0; g < 4; ++g) {
        auto& r = recent_[static_cast<std::size_t>(g)];
        r.push_back({now, batch[static_cast<std::size_t>(g)].value});
        const std::int64_t from = now - rateSettings_.window;
        r.erase(r.begin(), std::find_if(r.begin(), r.end(), [&](const forecast::Sample& s) { return s.time >= from; }));
        rates_[static_cast<std::size_t>(g)] = forecast::ratePerHour(r, now, rateSettings_);
    }
    return true;
}

std::string MaintenanceWatch::itemName(TVL& tvl, int item) {
    try {
        return tvl.rt().txt().text(tvl.Wartungen(item).Text);
    } catch (const std::exception&) {
        return tvl.Wartungen(item).Text;
    }
}

void MaintenanceWatch::states(TVL& tvl) {
    std::array<forecast::State, 30> now{};
    for (int i = 1; i <= 30; ++i) {
        const WartungsSatz& w = tvl.Wartungen(i);
        const int g = std::clamp<int>(w.Gruppe, 0, 3);
        now[static_cast<std::size_t>(i - 1)] = forecast::itemState(w.InBenutzung, w.Rest, static_cast<double>(w.Vorgabe.value()),
                                                                  rates_[static_cast<std::size_t>(g)], thresholds_);
    }
    // Every tick: nothing more than the comparison while no item changed its state.
    bool same = trackerStored_;
    for (int i = 1; i <= 30 && same; ++i) same = tracker_.known(i) == now[static_cast<std::size_t>(i - 1)];
    if (same) return;
    const auto changes = tracker_.changes(now);
    std::vector<platform::JournalEvent> events;
    for (const auto& c : changes) {
        platform::JournalEvent e;
        e.kind = "state";
        e.item = c.item;
        e.name = itemName(tvl, c.item);
        e.oldValue = std::string(forecast::stateName(c.from));
        e.newValue = std::string(forecast::stateName(c.to));
        e.outcome = forecast::stateName(c.to);
        e.level = tvl.PasswortStufe;
        events.push_back(std::move(e));
    }
    std::map<int, std::string> known;
    for (int i = 1; i <= 30; ++i) known[i] = forecast::stateName(now[static_cast<std::size_t>(i - 1)]);
    journal_.recordStates(events, known);
    tracker_.apply(now);
    trackerStored_ = true;
}

pj::DueList MaintenanceWatch::dueList(TVL& tvl, std::int64_t now) {
    pj::DueList d;
    d.time = now;
    for (int i = 1; i <= 30; ++i) {
        const WartungsSatz& w = tvl.Wartungen(i);
        if (!w.InBenutzung) continue;
        pj::DueItem it;
        it.item = i;
        it.name = itemName(tvl, i);
        it.group = std::clamp<int>(w.Gruppe, 0, 3);
        it.remaining = w.Rest;
        it.interval = static_cast<double>(w.Vorgabe.value());
        it.ratePerHour = rates_[static_cast<std::size_t>(it.group)];
        it.dueAt = forecast::dueAt(now, it.remaining, it.ratePerHour);
        it.state = forecast::stateName(forecast::itemState(true, it.remaining, it.interval, it.ratePerHour, thresholds_));
        d.items.push_back(std::move(it));
    }
    std::stable_sort(d.items.begin(), d.items.end(), [](const pj::DueItem& a, const pj::DueItem& b) {
        if (a.dueAt.has_value() != b.dueAt.has_value()) return a.dueAt.has_value();
        return a.dueAt && *a.dueAt < *b.dueAt;
    });
    return d;
}

void MaintenanceWatch::storeDueList(TVL& tvl) { journal_.storeDueList(dueList(tvl, pj::unixSeconds(clock_.now()))); }

}  // namespace tavoline::upkeep
