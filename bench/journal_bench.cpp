// The journal: one row committed to the disk, verifying a chain of 10 000 rows, the rate from a
// day of minute samples, and a simulated minute of the panel with its sample.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "forecast/forecast.h"
#include "journal/journal_db.h"
#include "scenario/session.h"

namespace {

namespace fs = std::filesystem;
namespace pj = tavoline::platform::journal;

std::string tempFolder() {
    const fs::path p = fs::temp_directory_path() / ("tavoline-bench-journal-" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p.string();
}

tavoline::platform::JournalEvent anEvent(int n) {
    return {"interval", 1 + n % 30, "Guide rail wipers", 1000.0 + n, 1001.0 + n, "written", 3};
}

void BM_RecordOneRow(benchmark::State& state) {
    const std::string dir = tempFolder();
    tavoline::platform::WallClock clock;
    pj::JournalDb j(dir + "/journal.db", &clock);
    int n = 0;
    for (auto _ : state) j.record(anEvent(n++));
    fs::remove_all(dir);
}
BENCHMARK(BM_RecordOneRow)->Unit(benchmark::kMicrosecond);

void BM_Verify10000Rows(benchmark::State& state) {
    const std::string dir = tempFolder();
    tavoline::platform::WallClock clock;
    pj::JournalDb j(dir + "/journal.db", &clock);
    std::vector<tavoline::platform::JournalEvent> events;
    for (int n = 0; n < 10000; ++n) events.push_back(anEvent(n));
    j.recordStates(events, {});  // one transaction
    for (auto _ : state) benchmark::DoNotOptimize(j.verify());
    fs::remove_all(dir);
}
BENCHMARK(BM_Verify10000Rows)->Unit(benchmark::kMillisecond);

void BM_RateFromADayOfSamples(benchmark::State& state) {
    std::vector<tavoline::forecast::Sample> s;
    for (int m = 0; m <= 1440; ++m) s.push_back({m * 60LL, m * 10.0});
    for (auto _ : state) benchmark::DoNotOptimize(tavoline::forecast::ratePerHour(s, 1440 * 60));
}
BENCHMARK(BM_RateFromADayOfSamples);

// A minute of the run's clock: 59 seconds of the PLC, then one tick of the panel, which samples
// the counters, stores the due list and evaluates the states.
void BM_SimulatedMinute(benchmark::State& state) {
    const std::string dir = tempFolder() + "/project";
    fs::copy(std::string(TAVOLINE_SOURCE_DIR) + "/example/project", dir, fs::copy_options::recursive);
    tavoline::scenario::PanelOptions o;
    o.project = dir;
    o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(1798761600));
    auto s = std::make_unique<tavoline::scenario::Session>(o);
    s->create();
    s->show();
    for (auto _ : state) {
        s->simulatedClock()->advance(std::chrono::seconds(59));
        s->plc().advance(59);
        s->tick();
    }
    s.reset();
    fs::remove_all(fs::path(dir).parent_path());
}
BENCHMARK(BM_SimulatedMinute)->Unit(benchmark::kMicrosecond);

}  // namespace
