// The channel against a stand-in PLC that misbehaves: refuses with an exception, answers too late,
// is not there, goes away and comes back. Reads fail clearly, writes are never silently dropped,
// and the link comes back by itself.
#include <gtest/gtest.h>

#include "modbus/modbus_support.h"

namespace tavoline::test {
namespace {

using platform::Value;
using platform::modbus::ModbusChannel;
using platform::modbus::ModbusSettings;

ModbusSettings fast(int port, int pollMs = 50, int timeoutMs = 200) {
    ModbusSettings s;
    s.port = port;
    s.pollMs = pollMs;
    s.timeoutMs = timeoutMs;
    return s;
}

std::string readFailure(ModbusChannel& c, const char* member = "tvl_kopf") {
    try {
        c.readMember(member);
    } catch (const Failure& f) {
        return f.description();
    }
    return "no failure";
}

std::string writeFailure(ModbusChannel& c, const char* member, const Value& v) {
    try {
        c.writeMember(member, v);
    } catch (const Failure& f) {
        return f.description();
    }
    return "no failure";
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ChannelPolls, TheDefaultMapInTwoReadRequestsAtTheServer) {
    ServerThread plc;
    ModbusChannel channel(fast(plc.port(), 60000));  // no polls of its own between ours
    ASSERT_TRUE(channel.connected());
    const auto first = plc.server.stats().reads;
    EXPECT_EQ(first, 2u);
    ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
    EXPECT_EQ(plc.server.stats().reads, 4u);
    EXPECT_EQ(channel.stats().polls, 2u);
}

TEST(ChannelPolls, AWriteOfMoreThan123RegistersIsSplit) {
    platform::modbus::ModbusSettings s = fast(0, 60000);
    s.map = platform::modbus::RegisterMap({{"block", 0, 100, 32}});
    platform::modbus::ModbusServer server(s.map);
    const int port = server.listen("127.0.0.1", 0);
    std::thread t([&] { server.run(); });
    s.port = port;
    {
        ModbusChannel channel(s);
        Value v = Value::array(platform::ValueType::Int32, 100);
        for (std::size_t i = 0; i < 100; ++i) v.at(i) = Value(static_cast<std::int32_t>(i * 1000 - 7));
        channel.writeMember("block", v);
        EXPECT_EQ(server.stats().writes, 2u);  // 200 registers: 123 + 77
        Client check(port);
        EXPECT_EQ(check.int32(2 * 99), 98993);
        ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
        EXPECT_EQ(channel.readMember("block"), v);
    }
    server.stop();
    t.join();
}

TEST(ChannelFaults, ExceptionAnswersFailReadsAndWritesButKeepTheLink) {
    ServerThread plc;
    ModbusChannel channel(fast(plc.port()));
    ASSERT_TRUE(channel.connected());
    plc.server.refuseWith = MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    channel.advance(1);
    EXPECT_TRUE(contains(readFailure(channel), "PLC refused the read of registers 0..124")) << readFailure(channel);
    const std::string w = writeFailure(channel, "tvl_aender", Value(std::int16_t{1}));
    EXPECT_TRUE(contains(w, "PLC refused the write of 'tvl_aender' (registers 236..236)")) << w;
    EXPECT_EQ(channel.linkState(), "connected");
    plc.server.refuseWith = 0;
    channel.advance(1);
    EXPECT_EQ(channel.readMember("tvl_aender").toLong(), 0);
    channel.writeMember("tvl_aender", Value(std::int16_t{1}));
    EXPECT_EQ(plc.server.get(236), 1);
}

TEST(ChannelFaults, AServerThatAnswersTooLateIsALostLinkUntilItIsQuickAgain) {
    ServerThread plc;
    ModbusChannel channel(fast(plc.port(), 50, 100));
    ASSERT_TRUE(channel.connected());
    plc.server.replyDelayMs = 400;
    ASSERT_TRUE(eventually([&] { return !channel.connected(); }));
    EXPECT_TRUE(contains(readFailure(channel), "PLC link lost since ")) << readFailure(channel);
    EXPECT_EQ(channel.linkState().rfind("lost since ", 0), 0u) << channel.linkState();
    const std::string w = writeFailure(channel, "tvl_aender", Value(std::int16_t{1}));
    EXPECT_NE(w, "no failure");  // never reported as written
    plc.server.replyDelayMs = 0;
    EXPECT_TRUE(eventually([&] { return readFailure(channel) == "no failure"; }, [&] { channel.advance(1); }))
        << readFailure(channel);
    EXPECT_EQ(channel.linkState(), "connected");
}

TEST(ChannelFaults, NoServerAtStartThenOneComesUp) {
    const int port = unusedPort();
    ModbusChannel channel(fast(port));  // returns (bounded) although nothing answers
    EXPECT_FALSE(channel.connected());
    EXPECT_TRUE(contains(readFailure(channel), "PLC link lost since ")) << readFailure(channel);
    EXPECT_TRUE(contains(readFailure(channel), "no connection to 127.0.0.1:" + std::to_string(port)));
    const std::string w = writeFailure(channel, "tvl_aender", Value(std::int16_t{1}));
    EXPECT_TRUE(contains(w, "write of 'tvl_aender' not sent")) << w;
    channel.advance(1);  // does not hang on a lost link

    ServerThread plc(port);
    EXPECT_TRUE(eventually([&] { return channel.connected(); }));
    channel.advance(1);
    EXPECT_EQ(channel.readMember("tvl_aender").toLong(), 0);
    channel.writeMember("tvl_aender", Value(std::int16_t{1}));
    EXPECT_EQ(plc.server.get(236), 1);
}

TEST(ChannelFaults, TheServerGoesAwayAndComesBack) {
    const int port = unusedPort();
    auto plc = std::make_unique<ServerThread>(port);
    plc->server.set(236, 0);
    ModbusChannel channel(fast(port));
    channel.writeMember("tvl_aender", Value(std::int16_t{1}));  // the write connection is open now
    plc.reset();
    ASSERT_TRUE(eventually([&] { return !channel.connected(); }));
    EXPECT_TRUE(contains(readFailure(channel), "PLC link lost since "));

    plc = std::make_unique<ServerThread>(port);
    EXPECT_TRUE(eventually([&] { return channel.connected(); }));
    // The first write after the return goes through, though the old write connection is dead.
    channel.writeMember("tvl_aender", Value(std::int16_t{1}));
    EXPECT_EQ(plc->server.get(236), 1);
    EXPECT_GE(channel.stats().connects, 2u);
}

}  // namespace
}  // namespace tavoline::test
