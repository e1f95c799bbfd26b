// The Modbus channel over loopback against a PLC stand-in on a thread of this process: one poll
// cycle of the whole default map, one write, and how long a register change in the PLC takes to
// reach the channel's process image with the default poll period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <filesystem>
#include <random>

#include <modbus/modbus.h>

#include "modbus/modbus_channel.h"
#include "modbus/modbus_factory.h"
#include "modbus/modbus_server.h"
#include "scenario/session.h"

namespace {

using namespace tavoline::platform;
using namespace tavoline::platform::modbus;

struct Stand_in {
    ModbusServer server{RegisterMap::standard()};
    int port = server.listen("127.0.0.1", 0);
    std::thread thread{[this] { server.run(); }};
    ~Stand_in() {
        server.stop();
        thread.join();
    }
};

ModbusSettings settingsFor(int port, int pollMs) {
    ModbusSettings s;
    s.port = port;
    s.pollMs = pollMs;
    s.timeoutMs = 1000;
    return s;
}

// One complete poll (two read requests of 125 and 112 registers) as advance() asks for it.
void BM_ModbusPollCycle(benchmark::State& state) {
    Stand_in plc;
    ModbusChannel channel(settingsFor(plc.port, 60000));  // polls only when asked
    for (auto _ : state) {
        if (!channel.waitForPoll(std::chrono::seconds(5))) state.SkipWithError("poll did not complete");
    }
    state.counters["reads/poll"] = static_cast<double>(channel.stats().readRequests) / channel.stats().polls;
}
BENCHMARK(BM_ModbusPollCycle)->Unit(benchmark::kMicrosecond);

// The same two reads straight through libmodbus, without the poller thread's hand-over.
void BM_ModbusRawTwoReads(benchmark::State& state) {
    Stand_in plc;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", plc.port);
    modbus_connect(ctx);
    std::vector<std::uint16_t> regs(237);
    for (auto _ : state) {
        modbus_read_registers(ctx, 0, 125, regs.data());
        modbus_read_registers(ctx, 125, 112, regs.data() + 125);
        benchmark::DoNotOptimize(regs.data());
    }
    modbus_close(ctx);
    modbus_free(ctx);
}
BENCHMARK(BM_ModbusRawTwoReads)->Unit(benchmark::kMicrosecond);

// One write of a whole member (tvl_vorgabe: 60 registers, one request) and of the change flag.
void BM_ModbusWrite(benchmark::State& state) {
    Stand_in plc;
    ModbusChannel channel(settingsFor(plc.port, 60000));
    const bool flag = state.range(0) == 0;
    Value vorgabe = channel.readMember("tvl_vorgabe");
    std::int32_t n = 0;
    for (auto _ : state) {
        if (flag) {
            channel.writeMember("tvl_aender", Value(std::int16_t{1}));
        } else {
            vorgabe.at(3) = Value(++n);
            channel.writeMember("tvl_vorgabe", vorgabe);
        }
    }
    state.SetLabel(flag ? "tvl_aender (1 register)" : "tvl_vorgabe (60 registers)");
}
BENCHMARK(BM_ModbusWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A register changes in the PLC; how long until the channel's image has it, with the free-running
// poller at the given period (500 ms is the default). The panel's screen shows the image at its
// next one-second tick, which asks for a fresh poll first.
void BM_ModbusChangeToImage(benchmark::State& state) {
    Stand_in plc;
    ModbusChannel channel(settingsFor(plc.port, static_cast<int>(state.range(0))));
    std::vector<double> ms;
    std::uint16_t v = 1000;
    for (auto _ : state) {
        // Changes land at points spread over the poll period.
        std::this_thread::sleep_for(std::chrono::milliseconds((v * 137) % state.range(0)));
        ++v;
        const auto t0 = std::chrono::steady_clock::now();
        plc.server.set(236, v);
        for (;;) {
            try {
                if (channel.readMember("tvl_aender").toLong() == static_cast<std::int16_t>(v)) break;
            } catch (...) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(d.count());
        ms.push_back(d.count() * 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["max_ms"] = ms.back();
    state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_ModbusChangeToImage)->Arg(500)->Arg(50)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// From the register change to the screen: a panel session on a copy of the example project ticks
// once (a fresh poll, then the refresh of the screen); the time of that tick is what follows the
// change once the tick comes. The panel ticks once a second, so on screen the change appears after
// the wait for the next tick (up to 1 s) plus this.
void BM_ModbusChangeToScreen(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path project = fs::temp_directory_path() / ("tavoline-bench-" + std::to_string(std::random_device{}()));
    fs::copy(fs::path(TAVOLINE_SOURCE_DIR) / "example/project", project, fs::copy_options::recursive);
    Stand_in plc;
    {
        tavoline::scenario::PanelOptions o;
        o.project = project.string();
        o.plc = "modbus://127.0.0.1:" + std::to_string(plc.port);
        o.modbus = &openModbusChannel;
        tavoline::scenario::Session session(o);
        session.create();
        session.show();
        session.tick();
        std::int32_t v = 35000;
        for (auto _ : state) {
            ++v;
            plc.server.set(8, static_cast<std::uint16_t>(v >> 16));  // tvl_kopf element 4: header slot 5
            plc.server.set(9, static_cast<std::uint16_t>(v & 0xFFFF));
            session.tick();
            if (session.tvl().KopfWert(5).text().find(std::to_string(v)) == std::string::npos)
                state.SkipWithError(("header shows " + session.tvl().KopfWert(5).text()).c_str());
        }
    }
    fs::remove_all(project);
}
BENCHMARK(BM_ModbusChangeToScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
