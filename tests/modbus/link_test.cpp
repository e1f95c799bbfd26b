// The link as the panel sees it: a peer that accepts connections but fails every poll is a lost
// link that backs off like a refused one; the data quality of the image is "none" before the first
// poll, "current" while polls succeed and "stale" (with the time) once the link is lost; the mask
// write falls back to the word as last read on a PLC without it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "modbus/modbus_factory.h"
#include "modbus/modbus_support.h"
#include "scenario/dump.h"

namespace tavoline::test {
namespace {

using platform::DataQuality;
using platform::modbus::ModbusChannel;
using platform::modbus::ModbusSettings;

ModbusSettings fast(int port) {
    ModbusSettings s;
    s.port = port;
    s.pollMs = 50;
    s.timeoutMs = 200;
    return s;
}

// Accepts every connection and closes it at once: a gateway whose PLC is gone.
class SlammingPeer {
public:
    SlammingPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd q{fd_, POLLIN, 0};
                if (::poll(&q, 1, 20) <= 0) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    ++accepted;
                    ::close(c);
                }
            }
        });
    }
    ~SlammingPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::atomic<int> accepted{0};

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double perSecond(int count, std::chrono::steady_clock::duration d) {
    return count / std::chrono::duration<double>(d).count();
}

TEST(LinkBackoff, APeerThatAcceptsAndFailsEveryPollIsNotStormed) {
    SlammingPeer peer;
    ModbusChannel channel(fast(peer.port()));
    const int first = peer.accepted.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double rate = perSecond(peer.accepted.load() - first, std::chrono::steady_clock::now() - start);
    std::printf("accepted-but-failing peer: %.1f connections/s (poll 50 ms)\n", rate);
    EXPECT_FALSE(channel.connected());
    EXPECT_LE(rate, 5.0);
    EXPECT_EQ(channel.link().data, DataQuality::None);
}

TEST(LinkBackoff, AGatewayWithoutItsPlcBacksOffItsPolls) {
    ServerThread plc;
    plc.server.refuseWith = MODBUS_EXCEPTION_GATEWAY_TARGET;
    ModbusChannel channel(fast(plc.port()));
    const auto before = plc.server.stats().refused;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double rate = perSecond(static_cast<int>(plc.server.stats().refused - before), std::chrono::steady_clock::now() - start);
    std::printf("gateway without its PLC: %.1f polls/s (poll 50 ms)\n", rate);
    EXPECT_FALSE(channel.connected());
    EXPECT_LE(rate, 5.0);
    plc.server.refuseWith = 0;
    EXPECT_TRUE(eventually([&] { return channel.link().data == DataQuality::Current; }));
}

TEST(LinkQuality, NoneBeforeTheFirstPollThenCurrentThenStaleWithItsTime) {
    FastProject project;
    const int port = unusedPort();
    scenario::PanelOptions o;
    o.project = project.path();
    o.plc = "modbus://127.0.0.1:" + std::to_string(port);
    o.modbus = &platform::modbus::openModbusChannel;
    scenario::Session s(o);
    s.create();
    s.show();
    s.tick();
    auto link = scenario::stateDump(s)["link"];
    EXPECT_EQ(link["data"], "none");
    EXPECT_EQ(s.tvl().Header().linkState.rfind("lost since ", 0), 0u) << s.tvl().Header().linkState;
    EXPECT_NE(s.tvl().Header().linkState.find("no values from the PLC yet"), std::string::npos);

    auto plc = std::make_unique<ServerThread>(port);
    ASSERT_TRUE(eventually([&] { return s.plc().link().data == DataQuality::Current; }, [&] { s.tick(); }));
    s.tick();
    link = scenario::stateDump(s)["link"];
    EXPECT_EQ(link["data"], "current");
    EXPECT_EQ(link["state"], "connected");
    EXPECT_TRUE(link["since"].is_string());

    plc.reset();
    ASSERT_TRUE(eventually([&] { return !s.plc().link().connected; }, [&] { s.tick(); }));
    s.tick();
    link = scenario::stateDump(s)["link"];
    EXPECT_EQ(link["data"], "stale");
    ASSERT_TRUE(link["since"].is_string());
    const std::string since = link["since"];
    EXPECT_EQ(since.size(), 20u) << since;  // 2026-12-23T09:10:11Z
    EXPECT_EQ(since.back(), 'Z');
    EXPECT_NE(std::string(link["state"]).find("values of "), std::string::npos) << link["state"];
}

TEST(LinkQuality, TheSimulatedPlcIsAlwaysCurrent) {
    ProjectCopy project;
    scenario::PanelOptions o;
    o.project = project.path();
    o.plc = "sim";
    scenario::Session s(o);
    s.create();
    s.show();
    const auto link = scenario::stateDump(s)["link"];
    EXPECT_EQ(link["data"], "current");
    EXPECT_TRUE(link["since"].is_null());
}

TEST(MaskWrite, WithoutItTheWordGoesBackAsLastReadWithOnlyBit15Changed) {
    for (bool mask : {true, false}) {
        ServerThread plc;
        plc.server.set(26 + 4, 0x0002);
        ModbusSettings s = fast(plc.port());
        s.pollMs = 60000;  // no poll of its own after the first
        s.maskWrite = mask;
        ModbusChannel channel(s);
        plc.server.set(26 + 4, 0x0006);  // the PLC sets bit 2 after the poll
        ASSERT_TRUE(channel.maskWrite("tvl_bits", 4, 0x7FFF, 0x8000).done());
        EXPECT_EQ(plc.server.get(26 + 4), mask ? 0x8006 : 0x8002) << "mask write " << mask;
        ASSERT_TRUE(channel.maskWrite("tvl_bits", 4, 0x7FFF, 0).done());
        EXPECT_EQ(plc.server.get(26 + 4), mask ? 0x0006 : 0x0002) << "mask write " << mask;
    }
}

}  // namespace
}  // namespace tavoline::test
