// The register map of T_tvl: the default layout, the settings of project.toml, and the encoding of
// members into registers.
#include <gtest/gtest.h>

#include <fstream>

#include "common/failure.h"
#include "modbus/register_map.h"
#include "support/fixtures.h"

namespace tavoline::platform::modbus {
namespace {

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return std::to_string(e.number()) + " " + e.description();
    }
    return "no failure";
}

TEST(RegisterMap, DefaultLayoutAndTwoReadsForTheWholeBlock) {
    const RegisterMap map = RegisterMap::standard();
    const struct {
        const char* name;
        int address, count, bits;
        bool array;
    } expected[] = {{"tvl_kopf", 0, 10, 32, true},      {"tvl_faktor", 20, 3, 32, true},
                    {"tvl_bits", 26, 30, 16, true},     {"tvl_vorgabe", 56, 30, 32, true},
                    {"tvl_istwert", 116, 30, 32, true}, {"tvl_letzter", 176, 30, 32, true},
                    {"tvl_aender", 236, 1, 16, false}};
    ASSERT_EQ(map.members().size(), std::size(expected));
    for (const auto& e : expected) {
        const MemberMap* m = map.find(e.name);
        ASSERT_TRUE(m) << e.name;
        EXPECT_EQ(m->address, e.address) << e.name;
        EXPECT_EQ(m->count, e.count) << e.name;
        EXPECT_EQ(m->bits, e.bits) << e.name;
        EXPECT_EQ(m->array, e.array) << e.name;
        EXPECT_EQ(m->order, WordOrder::HighFirst) << e.name;
    }
    EXPECT_EQ(map.highest(), 237);
    const auto spans = map.spans(125);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].address, 0);
    EXPECT_EQ(spans[0].count, 125);
    EXPECT_EQ(spans[1].address, 125);
    EXPECT_EQ(spans[1].count, 112);
}

TEST(RegisterMap, EncodingOfElements) {
    MemberMap hi{"a", 0, 1, 32, WordOrder::HighFirst, false};
    MemberMap lo{"b", 0, 1, 32, WordOrder::LowFirst, false};
    MemberMap w16{"c", 0, 1, 16, WordOrder::HighFirst, false};
    const struct {
        int n;
        const MemberMap* m;
        std::int32_t value;
        std::vector<std::uint16_t> regs;
    } cases[] = {
        {1, &hi, 0x12345678, {0x1234, 0x5678}}, {2, &lo, 0x12345678, {0x5678, 0x1234}},
        {3, &hi, -1, {0xFFFF, 0xFFFF}},         {4, &hi, -100, {0xFFFF, 0xFF9C}},
        {5, &w16, -32763, {0x8005}},            {6, &w16, 32767, {0x7FFF}},
        {7, &w16, -32768, {0x8000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterMap::encode(*c.m, Value(c.value)), c.regs) << "case " << c.n;
        const Value back = RegisterMap::decode(*c.m, c.regs.data());
        EXPECT_EQ(back.toLong().value(), c.value) << "case " << c.n;
        EXPECT_EQ(back.type(), c.m->bits == 16 ? ValueType::Int16 : ValueType::Int32) << "case " << c.n;
    }
}

TEST(RegisterMap, ValuesThatDoNotFitAreNotEncoded) {
    const RegisterMap map = RegisterMap::standard();
    Value bits = Value::array(ValueType::Int32, 30);
    bits.at(3) = Value(std::int32_t{40000});
    EXPECT_EQ(failureOf([&] { RegisterMap::encode(*map.find("tvl_bits"), bits); }), "6 Overflow");
    EXPECT_EQ(failureOf([&] { RegisterMap::encode(*map.find("tvl_vorgabe"), Value::array(ValueType::Int32, 29)); }),
              "13 PLC member 'tvl_vorgabe' needs 30 elements");
    EXPECT_EQ(failureOf([&] { RegisterMap::encode(*map.find("tvl_kopf"), Value(std::int32_t{1})); }),
              "13 PLC member 'tvl_kopf' needs 10 elements");
}

class Settings : public ::testing::Test {
protected:
    ModbusSettings load(const std::string& plcSection) {
        std::ofstream(path) << plcSection;
        return loadModbusSettings(path);
    }
    test::ProjectCopy project;
    std::string path = project.file("settings-test.toml");
};

TEST_F(Settings, TheExampleProjectAndDefaults) {
    const ModbusSettings s = loadModbusSettings(project.file("project.toml"));
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 1502);
    EXPECT_EQ(s.unitId, 1);
    EXPECT_EQ(s.pollMs, 500);
    EXPECT_EQ(s.map.members().size(), 7u);
    const ModbusSettings none = loadModbusSettings(project.file("no-such.toml"));
    EXPECT_EQ(none.pollMs, 500);
    EXPECT_EQ(none.timeoutMs, 1000);
}

TEST_F(Settings, AMapOfItsOwnReplacesTheDefault) {
    const ModbusSettings s = load(R"(
[plc]
host = "10.1.2.3"
unit_id = 7
poll_ms = 250
[plc.map.tvl_kopf]
address = 1000
count = 65
bits = 32
word_order = "low_first"
[plc.map.tvl_aender]
address = 2000
)");
    EXPECT_EQ(s.host, "10.1.2.3");
    EXPECT_EQ(s.unitId, 7);
    EXPECT_EQ(s.pollMs, 250);
    ASSERT_EQ(s.map.members().size(), 2u);
    EXPECT_EQ(s.map.find("tvl_kopf")->order, WordOrder::LowFirst);
    EXPECT_FALSE(s.map.find("tvl_bits"));
    // 130 registers in one run, then one apart: three requests, none across the gap.
    const auto spans = s.map.spans(125);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].address, 1000);
    EXPECT_EQ(spans[0].count, 125);
    EXPECT_EQ(spans[1].address, 1125);
    EXPECT_EQ(spans[1].count, 5);
    EXPECT_EQ(spans[2].address, 2000);
    EXPECT_TRUE(s.map.covers(1000, 130));
    EXPECT_FALSE(s.map.covers(1129, 2));
    EXPECT_FALSE(s.map.covers(999, 1));
}

TEST_F(Settings, BadSettingsFailWithAClearMessage) {
    const struct {
        int n;
        const char* toml;
        const char* message;
    } cases[] = {
        {1, "[plc]\nport = 70000\n", "[plc] port must be a whole number from 1 to 65535"},
        {2, "[plc]\npoll_ms = \"fast\"\n", "[plc] poll_ms must be a whole number from 10 to 60000"},
        {3, "[plc.map.a]\naddress = 0\ncount = 4\n[plc.map.b]\naddress = 3\n", "PLC register map: 'a' and 'b' overlap"},
        {4, "[plc.map.a]\naddress = 0\nbits = 8\n", "PLC register map: 'a' needs bits = 16 or 32"},
        {5, "[plc.map.a]\ncount = 2\n", "[plc.map.a] needs an address"},
        {6, "[plc.map.a]\naddress = 65535\nbits = 32\n", "PLC register map: 'a' lies outside registers 0..65535"},
        {7, "[plc.map.a]\naddress = 1\nword_order = \"middle\"\n",
         "[plc.map.a] word_order must be \"high_first\" or \"low_first\""},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf([&] { load(c.toml); }), std::string("5 ") + c.message) << "case " << c.n;
}

TEST(Address, HostAndPortFromTheAddress) {
    const struct {
        int n;
        const char* address;
        const char* host;
        int port;
        bool ok;
    } cases[] = {
        {1, "modbus://192.168.0.10:502", "192.168.0.10", 502, true},
        {2, "modbus://plc.local", "plc.local", 1502, true},
        {3, "modbus://[::1]:1503", "::1", 1503, true},
        {4, "modbus", "127.0.0.1", 1502, true},
        {5, "modbus://h:0", "", 0, false},
        {6, "modbus://h:12x", "", 0, false},
        {7, "tcp://h:1", "", 0, false},
    };
    for (const auto& c : cases) {
        ModbusSettings s;
        if (!c.ok) {
            EXPECT_NE(failureOf([&] { applyAddress(s, c.address); }), "no failure") << "case " << c.n;
            continue;
        }
        applyAddress(s, c.address);
        EXPECT_EQ(s.host, c.host) << "case " << c.n;
        EXPECT_EQ(s.port, c.port) << "case " << c.n;
    }
}

}  // namespace
}  // namespace tavoline::platform::modbus
