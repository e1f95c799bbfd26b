// The once-per-second refresh on the example project, against the cost of only reading the six
// arrays of the PLC block, and the creation plus first show of the screen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "sim/simulated_plc.h"
#include "scenario/session.h"

namespace {

namespace fs = std::filesystem;
using tavoline::scenario::PanelOptions;
using tavoline::scenario::Session;

// A private copy of the example project, so the benchmark leaves the tree as it was.
std::string projectCopy() {
    static const std::string path = [] {
        const fs::path p = fs::temp_directory_path() / ("tavoline-bench-" + std::to_string(std::random_device{}()));
        fs::copy(std::string(TAVOLINE_SOURCE_DIR) + "/example/project", p, fs::copy_options::recursive);
        return p.string();
    }();
    return path;
}

std::unique_ptr<Session> shownSession() {
    PanelOptions o;
    o.project = projectCopy();
    auto s = std::make_unique<Session>(o);
    s->create();
    s->show();
    dynamic_cast<tavoline::platform::SimulatedPlc&>(s->plc()).setCounting(false);
    return s;
}

const char* const kMembers[] = {"Ch1.T_tvl<.tvl_kopf>",    "Ch1.T_tvl<.tvl_faktor>",  "Ch1.T_tvl<.tvl_bits>",
                                "Ch1.T_tvl<.tvl_vorgabe>", "Ch1.T_tvl<.tvl_istwert>", "Ch1.T_tvl<.tvl_letzter>"};

void BM_RefreshTick_Unchanged(benchmark::State& state) {
    auto s = shownSession();
    for (auto _ : state) s->tvl().WerteLesen(true);
    state.counters["writes_per_tick"] =
        benchmark::Counter(static_cast<double>(s->tvl().model().takeWrites()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshTick_Unchanged);

void BM_RefreshFloor(benchmark::State& state) {
    auto s = shownSession();
    for (auto _ : state) {
        for (const char* m : kMembers) benchmark::DoNotOptimize(s->variables().read(m));
    }
}
BENCHMARK(BM_RefreshFloor);

void BM_RefreshTick_AllChanged(benchmark::State& state) {
    auto s = shownSession();
    auto& plc = dynamic_cast<tavoline::platform::SimulatedPlc&>(s->plc());
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        for (std::size_t k = 1; k <= 4; ++k) plc.setElement("tvl_kopf", k, tavoline::platform::Value(10000.0 + step * 10));
        for (std::size_t i = 0; i < 30; ++i)
            plc.setElement("tvl_istwert", i, tavoline::platform::Value(5000.0 + (step % 2) * 10 + static_cast<double>(i)));
        state.ResumeTiming();
        s->tvl().WerteLesen(true);
    }
}
BENCHMARK(BM_RefreshTick_AllChanged);

void BM_CreateAndFirstShow(benchmark::State& state) {
    PanelOptions o;
    o.project = projectCopy();
    Session s(o);
    for (auto _ : state) {
        s.create();
        s.show();
        s.terminate();
    }
}
BENCHMARK(BM_CreateAndFirstShow)->Unit(benchmark::kMillisecond);

}  // namespace

#if __has_include("modbus/register_map.h")
#include "modbus/register_map.h"

namespace {
// Decoding the registers of one poll of the default map into the member values, nothing else:
// the least any refresh from a real PLC costs. Arg 0: into the values the channel hands out;
// arg 1: into bare 32-bit integers, the floor of any representation.
void BM_RefreshDecodeFloor(benchmark::State& state) {
    using tavoline::platform::modbus::RegisterMap;
    const RegisterMap map = RegisterMap::standard();
    std::vector<std::uint16_t> regs(static_cast<std::size_t>(map.highest() - map.lowest()));
    for (std::size_t i = 0; i < regs.size(); ++i) regs[i] = static_cast<std::uint16_t>(i * 37);
    if (state.range(0) == 0) {
        for (auto _ : state) {
            for (const auto& m : map.members())
                benchmark::DoNotOptimize(RegisterMap::decode(m, regs.data() + (m.address - map.lowest())));
        }
        return;
    }
    std::vector<std::int32_t> out(regs.size());
    for (auto _ : state) {
        std::size_t k = 0;
        for (const auto& m : map.members()) {
            const std::uint16_t* r = regs.data() + (m.address - map.lowest());
            for (int e = 0; e < m.count; ++e)
                out[k++] = m.bits == 16 ? static_cast<std::int16_t>(r[e])
                                        : static_cast<std::int32_t>((static_cast<std::uint32_t>(r[2 * e]) << 16) | r[2 * e + 1]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefreshDecodeFloor)->Arg(0)->Arg(1);
}  // namespace
#endif
