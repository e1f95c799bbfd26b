#include "modbus/modbus_frame.h"

namespace tavoline::platform::modbus::frame {

namespace {
int word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

void putWord(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The MBAP header of an answer whose PDU has `pdu` bytes: transaction and unit as asked.
void header(std::vector<std::uint8_t>& out, const Request& r, std::size_t pdu) {
    putWord(out, r.transaction);
    putWord(out, 0);
    putWord(out, static_cast<int>(pdu + 1));
    out.push_back(r.unit);
}

// Quantities the protocol allows per request: what fits in one PDU of 253 bytes.
constexpr int kMaxRead = 125;
constexpr int kMaxWrite = 123;
constexpr int kMaxReadWriteWrite = 121;

// Checks in the order the protocol's request diagrams give them: function code (exception 1),
// then the structure and quantities (3; a PDU whose length is not the one its function implies is
// a fault of structure, too), then the addresses (2).
void check(Request& r, const std::uint8_t* pdu, std::size_t n, const RegisterMap& map) {
    auto refuse = [&](std::uint8_t code) {
        r.disposition = Disposition::Refuse;
        r.exception = code;
    };
    r.disposition = Disposition::Serve;
    switch (r.function) {
        case fc::kReadHolding:
            if (n != 5) return refuse(ex::kIllegalValue);
            r.readAddress = word(pdu + 1), r.readCount = word(pdu + 3);
            if (r.readCount < 1 || r.readCount > kMaxRead) return refuse(ex::kIllegalValue);
            if (!map.covers(r.readAddress, r.readCount)) return refuse(ex::kIllegalAddress);
            return;
        case fc::kWriteSingle:
            if (n != 5) return refuse(ex::kIllegalValue);
            r.writeAddress = word(pdu + 1), r.writeCount = 1, r.values = pdu + 3;
            if (!map.covers(r.writeAddress, 1)) return refuse(ex::kIllegalAddress);
            return;
        case fc::kWriteMultiple: {
            if (n < 6) return refuse(ex::kIllegalValue);
            r.writeAddress = word(pdu + 1), r.writeCount = word(pdu + 3), r.values = pdu + 6;
            const std::size_t bytes = pdu[5];
            if (r.writeCount < 1 || r.writeCount > kMaxWrite || bytes != 2u * static_cast<unsigned>(r.writeCount) ||
                n != 6 + bytes)
                return refuse(ex::kIllegalValue);
            if (!map.covers(r.writeAddress, r.writeCount)) return refuse(ex::kIllegalAddress);
            return;
        }
        case fc::kMaskWrite:
            if (n != 7) return refuse(ex::kIllegalValue);
            r.writeAddress = word(pdu + 1), r.writeCount = 1;
            r.andMask = static_cast<std::uint16_t>(word(pdu + 3)), r.orMask = static_cast<std::uint16_t>(word(pdu + 5));
            if (!map.covers(r.writeAddress, 1)) return refuse(ex::kIllegalAddress);
            return;
        case fc::kReadWrite: {
            if (n < 10) return refuse(ex::kIllegalValue);
            r.readAddress = word(pdu + 1), r.readCount = word(pdu + 3);
            r.writeAddress = word(pdu + 5), r.writeCount = word(pdu + 7), r.values = pdu + 10;
            const std::size_t bytes = pdu[9];
            if (r.readCount < 1 || r.readCount > kMaxRead || r.writeCount < 1 || r.writeCount > kMaxReadWriteWrite ||
                bytes != 2u * static_cast<unsigned>(r.writeCount) || n != 10 + bytes)
                return refuse(ex::kIllegalValue);
            if (!map.covers(r.readAddress, r.readCount) || !map.covers(r.writeAddress, r.writeCount))
                return refuse(ex::kIllegalAddress);
            return;
        }
        default:
            return refuse(ex::kIllegalFunction);
    }
}
}  // namespace

Boundary boundary(const std::uint8_t* data, std::size_t available) {
    if (available >= 4 && word(data + 2) != 0) return {Cut::Malformed, 0};
    if (available < 6) return {Cut::Incomplete, 0};
    const std::size_t length = static_cast<std::size_t>(word(data + 4));
    if (length < 2 || length > 1 + kMaxPdu) return {Cut::Malformed, 0};  // unit id and at least a function code
    const std::size_t size = 6 + length;
    if (available < size) return {Cut::Incomplete, 0};
    return {Cut::Complete, size};
}

Request decode(const std::uint8_t* f, std::size_t size, int unitId, const RegisterMap& map) {
    Request r;
    r.transaction = static_cast<std::uint16_t>(word(f));
    r.unit = f[6];
    r.function = f[7];
    r.answered = r.unit != kBroadcast;
    // A device reached by its IP address is addressed as 0xFF (Modbus Messaging on TCP/IP
    // Implementation Guide); unit 0 is the broadcast, carried out for writes and never answered
    // (Modbus Application Protocol). Any other unit is not this device: it is not answered, as a
    // serial-line slave ignores frames for another address. The gateway exceptions (0x0A, 0x0B) are
    // a gateway's answer for devices behind it, and this server is no gateway.
    if (r.unit != unitId && r.unit != kThisDevice && r.unit != kBroadcast) return r;
    check(r, f + kHeader, size - kHeader, map);
    if (!r.answered && (r.disposition != Disposition::Serve || !r.writes())) r.disposition = Disposition::Ignore;
    return r;
}

void carryOut(const Request& r, std::uint16_t* table, int base, std::vector<std::uint8_t>& out) {
    auto at = [&](int address) -> std::uint16_t& { return table[address - base]; };
    switch (r.function) {
        case fc::kWriteSingle:
        case fc::kWriteMultiple:
        case fc::kReadWrite:  // the write first, then the read
            for (int i = 0; i < r.writeCount; ++i) at(r.writeAddress + i) = static_cast<std::uint16_t>(word(r.values + 2 * i));
            break;
        case fc::kMaskWrite: {
            std::uint16_t& v = at(r.writeAddress);
            v = static_cast<std::uint16_t>((v & r.andMask) | (r.orMask & ~r.andMask));
            break;
        }
        default:
            break;
    }
    if (!r.answered) return;
    switch (r.function) {
        case fc::kReadHolding:
        case fc::kReadWrite:
            header(out, r, 2 + 2 * static_cast<std::size_t>(r.readCount));
            out.push_back(r.function);
            out.push_back(static_cast<std::uint8_t>(2 * r.readCount));
            {
                const std::size_t start = out.size();
                out.resize(start + 2 * static_cast<std::size_t>(r.readCount));
                std::uint8_t* p = out.data() + start;
                for (int i = 0; i < r.readCount; ++i, p += 2) {
                    const std::uint16_t v = at(r.readAddress + i);
                    p[0] = static_cast<std::uint8_t>(v >> 8);
                    p[1] = static_cast<std::uint8_t>(v & 0xFF);
                }
            }
            break;
        case fc::kWriteSingle:
            header(out, r, 5);
            out.push_back(r.function);
            putWord(out, r.writeAddress);
            putWord(out, at(r.writeAddress));
            break;
        case fc::kWriteMultiple:
            header(out, r, 5);
            out.push_back(r.function);
            putWord(out, r.writeAddress);
            putWord(out, r.writeCount);
            break;
        case fc::kMaskWrite:
            header(out, r, 7);
            out.push_back(r.function);
            putWord(out, r.writeAddress);
            putWord(out, r.andMask);
            putWord(out, r.orMask);
            break;
        default:
            break;
    }
}

void refuse(const Request& r, std::uint8_t code, std::vector<std::uint8_t>& out) {
    if (!r.answered) return;
    header(out, r, 2);
    out.push_back(static_cast<std::uint8_t>(r.function | 0x80));
    out.push_back(code);
}

}  // namespace tavoline::platform::modbus::frame
