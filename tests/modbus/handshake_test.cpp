// The handshake of docs/plc.md, step by step, against the simulated PLC it takes as its reference:
// over Modbus TCP to `tavoline plcsim` with a plain client, and in process.
#include <gtest/gtest.h>

#include "modbus/modbus_support.h"

namespace tavoline::test {
namespace {

// Item 4 (group 0) gets the interval 7500 tenths, item 9 (group 1) the reset.
TEST(Handshake, TheDocumentedSequenceOverModbus) {
    FastProject project;
    Plcsim sim(project.path());
    Client plc(sim.port());
    const std::int32_t counter = plc.int32(2 * 2), ist = plc.int32(116 + 2 * 8);
    const std::int16_t word = plc.int16(26 + 8);
    // 2: the elements; 3: the mask write of bit 15; 4: the change flag.
    ASSERT_TRUE(plc.write(56 + 2 * 3, {0, 7500}));
    ASSERT_NE(modbus_mask_write_register(plc.ctx, 26 + 8, 0x7FFF, 0x8000), -1) << modbus_strerror(errno);
    EXPECT_EQ(static_cast<std::uint16_t>(plc.int16(26 + 8)), (static_cast<std::uint16_t>(word) & 0x7FFF) | 0x8000);
    EXPECT_EQ(plc.int32(116 + 2 * 8), ist) << "nothing happens before the flag";
    ASSERT_NE(modbus_write_register(plc.ctx, 236, 1), -1);
    // 5 and 6: taken over, flag 0.
    ASSERT_TRUE(eventually([&] { return plc.int16(236) == 0; }));
    EXPECT_EQ(plc.int32(176 + 2 * 8), ist);
    EXPECT_EQ(plc.int32(116 + 2 * 8), counter);
    EXPECT_EQ(plc.int16(26 + 8), word) << "bit 15 cleared, the other bits as they were";
    EXPECT_EQ(plc.int32(56 + 2 * 3), 7500) << "the interval stays";
}

TEST(Handshake, AWithdrawnRequestIsNotCarriedOutByALaterFlag) {
    FastProject project;
    Plcsim sim(project.path());
    Client plc(sim.port());
    const std::int32_t ist = plc.int32(116 + 2 * 8), letzter = plc.int32(176 + 2 * 8);
    ASSERT_NE(modbus_mask_write_register(plc.ctx, 26 + 8, 0x7FFF, 0x8000), -1);
    ASSERT_NE(modbus_mask_write_register(plc.ctx, 26 + 8, 0x7FFF, 0), -1);  // ESC
    ASSERT_NE(modbus_write_register(plc.ctx, 236, 1), -1);                 // someone's later OK
    ASSERT_TRUE(eventually([&] { return plc.int16(236) == 0; }));
    EXPECT_EQ(plc.int32(116 + 2 * 8), ist);
    EXPECT_EQ(plc.int32(176 + 2 * 8), letzter);
}

TEST(Handshake, TheSameSequenceInProcess) {
    ProjectCopy project;
    platform::SimulatedPlc sim;
    sim.loadProgram(project.file("variables.toml"));
    sim.setCounting(false);
    const auto el = [&](const char* m, std::size_t e) { return sim.readMember(m).at(e).toLong().value(); };
    const std::int32_t counter = el("tvl_kopf", 2), ist = el("tvl_istwert", 8), word = el("tvl_bits", 8);
    ASSERT_TRUE(sim.writeElements("tvl_vorgabe", 3, {platform::Value(std::int32_t{7500})}).done());
    ASSERT_TRUE(sim.maskWrite("tvl_bits", 8, 0x7FFF, 0x8000).done());
    EXPECT_EQ(el("tvl_bits", 8), static_cast<std::int16_t>((word & 0x7FFF) | 0x8000));
    sim.advance(1);
    EXPECT_EQ(el("tvl_istwert", 8), ist) << "nothing happens before the flag";
    ASSERT_TRUE(sim.writeElements("tvl_aender", 0, {platform::Value(std::int16_t{1})}).done());
    sim.advance(1);
    EXPECT_EQ(sim.readMember("tvl_aender").toLong(), 0);
    EXPECT_EQ(el("tvl_letzter", 8), ist);
    EXPECT_EQ(el("tvl_istwert", 8), counter);
    EXPECT_EQ(el("tvl_bits", 8), word);
    EXPECT_EQ(el("tvl_vorgabe", 3), 7500);
}

}  // namespace
}  // namespace tavoline::test
