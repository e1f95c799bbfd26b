// `tavoline plcsim` and the channel over loopback: reads from the process image, writes at once,
// the change flag taken over by the simulated PLC, refusals outside the map, several clients.
#include <gtest/gtest.h>

#include "modbus/modbus_support.h"

namespace tavoline::test {
namespace {

using platform::Value;
using platform::modbus::ModbusChannel;

class PlcsimTest : public ::testing::Test {
protected:
    FastProject project;
    Plcsim sim{project.path()};
    ModbusChannel channel{project.settings(sim.port())};
    std::int32_t element(const char* member, std::size_t e) { return channel.readMember(member).at(e).toLong(); }
};

TEST_F(PlcsimTest, ReadsTheSimulatedBlockFromTheImage) {
    ASSERT_EQ(channel.linkState(), "connected");
    const Value kopf = channel.readMember("tvl_kopf");
    ASSERT_EQ(kopf.size(), 10u);
    EXPECT_EQ(kopf.at(0).toLong(), 123456);
    EXPECT_EQ(kopf.at(1).toLong(), 9876);
    EXPECT_EQ(element("tvl_faktor", 0), 1500);
    const Value bits = channel.readMember("tvl_bits");
    EXPECT_EQ(bits.elementType(), platform::ValueType::Int16);
    EXPECT_EQ(bits.at(8).toLong(), 2);
    EXPECT_EQ(element("tvl_istwert", 2), -10);  // a negative 32-bit value, high word first
    const Value flag = channel.readMember("tvl_aender");
    EXPECT_FALSE(flag.isArray());
    EXPECT_EQ(flag.toLong(), 0);
    EXPECT_THROW(channel.readMember("tvl_nichts"), Failure);
}

TEST_F(PlcsimTest, APollOfTheDefaultMapTakesTwoReadRequests) {
    const auto before = channel.stats();
    ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
    ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
    const auto after = channel.stats();
    ASSERT_GE(after.polls - before.polls, 2u);
    EXPECT_EQ(after.readRequests - before.readRequests, 2 * (after.polls - before.polls));
}

TEST_F(PlcsimTest, AResetAndAnIntervalAreWrittenAndTheChangeFlagIsTakenOver) {
    Client plc(sim.port());
    const std::int32_t counterGroup1 = plc.int32(2 * 2);   // tvl_kopf element 2: the counter of group 1
    const std::int32_t oldIstwert = plc.int32(116 + 2 * 8);  // item 9, group 1
    Value vorgabe = channel.readMember("tvl_vorgabe");
    vorgabe.at(3) = Value(std::int32_t{7500});
    channel.writeMember("tvl_vorgabe", vorgabe);
    Value bits = channel.readMember("tvl_bits");
    bits.at(8) = Value(static_cast<std::int16_t>((bits.at(8).toLong() & 0x7FFF) - 32768));
    channel.writeMember("tvl_bits", bits);
    EXPECT_EQ(element("tvl_vorgabe", 3), 7500);  // the image has it at once
    channel.writeMember("tvl_aender", Value(std::int16_t{1}));

    EXPECT_EQ(plc.int32(56 + 2 * 3), 7500);
    EXPECT_EQ(plc.int16(236), 0);             // taken over
    EXPECT_EQ(plc.int16(26 + 8), 2);          // bit 15 cleared, the group kept
    EXPECT_EQ(plc.int32(176 + 2 * 8), oldIstwert);      // the old reference is the last value
    EXPECT_EQ(plc.int32(116 + 2 * 8), counterGroup1);   // the group's counter the new reference
    ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
    EXPECT_EQ(channel.readMember("tvl_aender").toLong(), 0);
    EXPECT_EQ(element("tvl_istwert", 8), counterGroup1);
}

TEST_F(PlcsimTest, RequestsOutsideTheMapAreRefusedWithIllegalDataAddress) {
    Client plc(sim.port());
    const struct {
        int n;
        std::function<bool()> request;
        int error = EMBXILADD;
    } cases[] = {
        {1, [&] { return !plc.read(230, 10).empty(); }},  // runs past tvl_aender
        {2, [&] { return !plc.read(237, 1).empty(); }},
        {3, [&] { return plc.write(237, {1}); }},
        {4, [&] { return modbus_write_register(plc.ctx, 5000, 1) != -1 || ((plc.lastError = errno), false); }},
        // Inputs and coils are no functions of this PLC.
        {5, [&] {
             std::uint16_t v[1];
             return modbus_read_input_registers(plc.ctx, 0, 1, v) != -1 || ((plc.lastError = errno), false);
         }, EMBXILFUN},
        {6, [&] {
             std::uint8_t b[1];
             return modbus_read_bits(plc.ctx, 0, 1, b) != -1 || ((plc.lastError = errno), false);
         }, EMBXILFUN},
    };
    for (const auto& c : cases) {
        plc.lastError = 0;
        EXPECT_FALSE(c.request()) << "case " << c.n;
        EXPECT_EQ(plc.lastError, c.error) << "case " << c.n << ": " << modbus_strerror(plc.lastError);
    }
    // The connection survives a refusal, and the map's own registers are served.
    EXPECT_EQ(plc.read(0, 125).size(), 125u);
    EXPECT_EQ(plc.int16(236), 0);
}

TEST_F(PlcsimTest, SeveralClientsAtOnce) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<Client>(sim.port()));
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            ASSERT_TRUE(clients[i]->write(56 + 2 * static_cast<int>(i), {0, static_cast<std::uint16_t>(100 * round + i)}));
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const std::size_t other = (i + 1) % clients.size();
            EXPECT_EQ(clients[i]->int32(56 + 2 * static_cast<int>(other)), static_cast<std::int32_t>(100 * round + other));
        }
    }
    ASSERT_TRUE(channel.waitForPoll(std::chrono::seconds(10)));
    EXPECT_EQ(element("tvl_vorgabe", 3), 203);
}

TEST(PlcsimProcess, StopsCleanlyOnSigterm) {
    FastProject project;
    Plcsim sim(project.path());
    Client plc(sim.port());
    ASSERT_EQ(plc.read(0, 10).size(), 10u);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(PlcsimProcess, CountersAdvanceInRealTime) {
    FastProject project;
    Plcsim sim(project.path(), 0, true);
    Client plc(sim.port());
    const std::int32_t start = plc.int32(2);  // group 0: 10 per second
    EXPECT_TRUE(eventually([&] { return plc.int32(2) > start; }));
}

}  // namespace
}  // namespace tavoline::test
