// The server's frame handling without sockets: where a frame ends, which header closes the stream,
// and the answer (or silence) for each request against the default map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modbus/modbus_frame.h"

namespace tavoline::test {
namespace {

namespace frame = platform::modbus::frame;
using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t transaction, std::uint16_t protocol, std::size_t length, std::uint8_t unit) {
    return {static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction),
            static_cast<std::uint8_t>(protocol >> 8),    static_cast<std::uint8_t>(protocol),
            static_cast<std::uint8_t>(length >> 8),      static_cast<std::uint8_t>(length),
            unit};
}

Bytes request(std::uint8_t unit, const Bytes& pdu, std::uint16_t transaction = 0x1234) {
    Bytes f = header(transaction, 0, pdu.size() + 1, unit);
    for (std::uint8_t b : pdu) f.push_back(b);  // not insert(): GCC 12 at -O3 misreports it (-Wstringop-overread)
    return f;
}

Bytes withoutLastByte(Bytes f) {
    f.pop_back();
    return f;
}

TEST(ModbusFrameBoundary, CutsCompleteFramesAndRejectsHeadersNoFrameCanHave) {
    const struct {
        const char* what;
        Bytes data;
        frame::Cut cut;
        std::size_t size;
    } cases[] = {
        {"nothing yet", {}, frame::Cut::Incomplete, 0},
        {"half a header", {0x00, 0x01, 0x00, 0x00, 0x00}, frame::Cut::Incomplete, 0},
        {"protocol id 1, known after 4 bytes", {0x00, 0x01, 0x00, 0x01}, frame::Cut::Malformed, 0},
        {"protocol id 0x8000", header(1, 0x8000, 6, 1), frame::Cut::Malformed, 0},
        {"length 0", header(1, 0, 0, 1), frame::Cut::Malformed, 0},
        {"length 1: a unit id without function code", header(1, 0, 1, 1), frame::Cut::Malformed, 0},
        {"length 255: a PDU of 254 bytes", header(1, 0, 255, 1), frame::Cut::Malformed, 0},
        {"length 0xFFFF", header(1, 0, 0xFFFF, 1), frame::Cut::Malformed, 0},
        {"length 2 complete", request(1, {0x00}), frame::Cut::Complete, 8},
        {"a read, one byte short", withoutLastByte(request(1, {3, 0, 0, 0, 1})), frame::Cut::Incomplete, 0},
        {"260 bytes, the longest frame", request(1, Bytes(253, 0x10)), frame::Cut::Complete, 260},
        {"259 of a 260-byte frame", withoutLastByte(request(1, Bytes(253, 0x10))), frame::Cut::Incomplete, 0},
    };
    for (const auto& c : cases) {
        const frame::Boundary b = frame::boundary(c.data.data(), c.data.size());
        EXPECT_EQ(b.cut, c.cut) << c.what;
        EXPECT_EQ(b.size, c.size) << c.what;
    }
    // Two frames in one read: the first is cut off on its own.
    Bytes two = request(1, {3, 0, 0, 0, 1});
    const Bytes second = request(1, {6, 0, 236, 0, 1});
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(frame::boundary(two.data(), two.size()).size, 12u);
    EXPECT_EQ(frame::boundary(two.data() + 12, two.size() - 12).size, 12u);
}

class ModbusFrameAnswer : public ::testing::Test {
protected:
    platform::modbus::RegisterMap map = platform::modbus::RegisterMap::standard();
    std::vector<std::uint16_t> regs = std::vector<std::uint16_t>(237);
    ModbusFrameAnswer() {
        for (std::size_t i = 0; i < regs.size(); ++i) regs[i] = static_cast<std::uint16_t>(0x0100 + i);
    }
    // The answer to `f` as the server gives it (empty: no answer), and whether it was carried out.
    Bytes answer(const Bytes& f, bool* served = nullptr) {
        const frame::Request r = frame::decode(f.data(), f.size(), 1, map);
        Bytes out;
        if (served) *served = r.disposition == frame::Disposition::Serve;
        if (r.disposition == frame::Disposition::Serve) frame::carryOut(r, regs.data(), 0, out);
        if (r.disposition == frame::Disposition::Refuse) frame::refuse(r, r.exception, out);
        return out;
    }
};

TEST_F(ModbusFrameAnswer, EachServedFunctionAndEachRefusal) {
    const struct {
        const char* what;
        Bytes pdu;
        Bytes answer;  // the PDU of the answer
    } cases[] = {
        {"read 2 at 0", {3, 0, 0, 0, 2}, {3, 4, 0x01, 0x00, 0x01, 0x01}},
        {"read 125, the most", {3, 0, 0, 0, 125}, {}},  // checked by length below
        {"read 0 registers", {3, 0, 0, 0, 0}, {0x83, 3}},
        {"read 126 registers", {3, 0, 0, 0, 126}, {0x83, 3}},
        {"read past the map", {3, 0, 230, 0, 10}, {0x83, 2}},
        {"read with a byte too many", {3, 0, 0, 0, 1, 0}, {0x83, 3}},
        {"read with a byte too few", {3, 0, 0, 0}, {0x83, 3}},
        {"write one", {6, 0, 236, 0xAB, 0xCD}, {6, 0, 236, 0xAB, 0xCD}},
        {"write one outside", {6, 0, 237, 0, 1}, {0x86, 2}},
        {"write two", {16, 0, 56, 0, 2, 4, 0, 7, 0, 8}, {16, 0, 56, 0, 2}},
        {"write two, byte count 3", {16, 0, 56, 0, 2, 3, 0, 7, 0}, {0x90, 3}},
        {"write two, one value missing", {16, 0, 56, 0, 2, 4, 0, 7}, {0x90, 3}},
        {"write 124", {16, 0, 0, 0, 124, 248}, {0x90, 3}},
        {"write past the map", {16, 0, 236, 0, 2, 4, 0, 1, 0, 2}, {0x90, 2}},
        // The protocol's own example: 0x12 AND 0xF2 OR 0x25 gives 0x17.
        {"mask write", {22, 0, 26, 0x00, 0xF2, 0x00, 0x25}, {22, 0, 26, 0x00, 0xF2, 0x00, 0x25}},
        {"mask write outside", {22, 0x13, 0x88, 0, 0, 0, 0}, {0x96, 2}},
        {"mask write short", {22, 0, 26, 0, 0xF2, 0}, {0x96, 3}},
        {"read/write: the write first", {23, 0, 236, 0, 1, 0, 236, 0, 1, 2, 0x55, 0xAA}, {23, 2, 0x55, 0xAA}},
        {"read/write of 122", {23, 0, 0, 0, 1, 0, 0, 0, 122, 244}, {0x97, 3}},
        {"read/write, write outside", {23, 0, 0, 0, 1, 0, 237, 0, 1, 2, 0, 0}, {0x97, 2}},
        {"function 0", {0}, {0x80, 1}},
        {"function 0 with data", {0, 1, 2, 3}, {0x80, 1}},
        {"coils", {1, 0, 0, 0, 1}, {0x81, 1}},
        {"input registers", {4, 0, 0, 0, 1}, {0x84, 1}},
        {"an exception code as function", {0x83, 0, 0, 0, 1}, {0x83, 1}},
    };
    regs[26] = 0x12;
    for (const auto& c : cases) {
        const Bytes a = answer(request(1, c.pdu));
        ASSERT_GE(a.size(), 9u) << c.what;
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 7), header(0x1234, 0, a.size() - 6, 1)) << c.what;
        if (!c.answer.empty()) EXPECT_EQ(Bytes(a.begin() + 7, a.end()), c.answer) << c.what;
    }
    EXPECT_EQ(regs[236], 0x55AA);  // written by "write one", then by read/write
    EXPECT_EQ(regs[56], 7);
    EXPECT_EQ(regs[57], 8);
    EXPECT_EQ(regs[26], 0x17);
    EXPECT_EQ(answer(request(1, {3, 0, 0, 0, 125})).size(), 7u + 2 + 250);
}

TEST_F(ModbusFrameAnswer, UnitIdsAndBroadcasts) {
    const struct {
        const char* what;
        std::uint8_t unit;
        Bytes pdu;
        bool answered;
        bool served;
    } cases[] = {
        {"the configured unit", 1, {3, 0, 0, 0, 1}, true, true},
        {"0xFF, the device itself", 0xFF, {3, 0, 0, 0, 1}, true, true},
        {"another unit", 7, {3, 0, 0, 0, 1}, false, false},
        {"another unit, unknown function", 2, {0}, false, false},
        {"broadcast write", 0, {6, 0, 236, 0, 9}, false, true},
        {"broadcast mask write", 0, {22, 0, 236, 0, 0, 0, 9}, false, true},
        {"broadcast read", 0, {3, 0, 0, 0, 1}, false, false},
        {"broadcast write outside", 0, {6, 0, 237, 0, 9}, false, false},
        {"broadcast of function 0", 0, {0}, false, false},
    };
    for (const auto& c : cases) {
        bool served = false;
        const Bytes a = answer(request(c.unit, c.pdu), &served);
        EXPECT_EQ(!a.empty(), c.answered) << c.what;
        EXPECT_EQ(served, c.served) << c.what;
        if (!a.empty()) EXPECT_EQ(a[6], c.unit) << c.what << ": the unit id is returned as asked";
    }
    EXPECT_EQ(regs[236], 9);
}

}  // namespace
}  // namespace tavoline::test
