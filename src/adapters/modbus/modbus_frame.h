#pragma once
// Modbus TCP frames as the server sees them: where a frame ends in a stream of bytes (the MBAP
// header's protocol id and length field checked), what a complete request asks for, and its
// answer over a bank of holding registers. No sockets here, so any byte sequence can be tried.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus/register_map.h"

namespace tavoline::platform::modbus::frame {

// MBAP header: transaction id (2), protocol id (2), length (2), unit id (1). The length counts the
// unit id and the PDU, and a PDU has at most 253 bytes, so a frame has at most 260.
inline constexpr std::size_t kHeader = 7;
inline constexpr std::size_t kMaxPdu = 253;
inline constexpr std::size_t kMaxFrame = kHeader + kMaxPdu;

inline constexpr std::uint8_t kBroadcast = 0;
inline constexpr std::uint8_t kThisDevice = 0xFF;

namespace fc {
inline constexpr std::uint8_t kReadHolding = 3;
inline constexpr std::uint8_t kWriteSingle = 6;
inline constexpr std::uint8_t kWriteMultiple = 16;
inline constexpr std::uint8_t kMaskWrite = 22;
inline constexpr std::uint8_t kReadWrite = 23;
}  // namespace fc

namespace ex {
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalAddress = 2;
inline constexpr std::uint8_t kIllegalValue = 3;
}  // namespace ex

enum class Cut {
    Incomplete,  // more bytes needed
    Complete,    // a frame of `size` bytes starts the data
    Malformed,   // protocol id not 0 or a length no frame can have: the stream cannot be resynchronised
};
struct Boundary {
    Cut cut = Cut::Incomplete;
    std::size_t size = 0;
};
// Decided as early as the bytes allow: a bad header is Malformed after 6 bytes, not after 260.
Boundary boundary(const std::uint8_t* data, std::size_t available);

enum class Disposition {
    Serve,   // carry it out
    Refuse,  // answer with `exception`, carry nothing out
    Ignore,  // neither carried out nor answered
};

// One complete request, decoded and checked against the served unit and the map.
struct Request {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::uint8_t function = 0;
    bool answered = true;  // false for a broadcast
    Disposition disposition = Disposition::Ignore;
    std::uint8_t exception = 0;
    int readAddress = 0, readCount = 0;    // function 3, 23
    int writeAddress = 0, writeCount = 0;  // function 6, 16, 22, 23
    const std::uint8_t* values = nullptr;  // writeCount registers, high byte first (6, 16, 23)
    std::uint16_t andMask = 0, orMask = 0;  // function 22

    bool writes() const { return writeCount > 0; }
};

// `frame` is a Complete frame of `size` bytes. `unitId` is the unit this server is.
Request decode(const std::uint8_t* frame, std::size_t size, int unitId, const RegisterMap& map);

// Carries a served request out on the registers (table[i] is protocol address base + i, covering
// every address the map covers) and appends its answer to `out` unless it is a broadcast.
void carryOut(const Request& r, std::uint16_t* table, int base, std::vector<std::uint8_t>& out);

// Appends the exception answer with `code` (nothing for a broadcast).
void refuse(const Request& r, std::uint8_t code, std::vector<std::uint8_t>& out);

}  // namespace tavoline::platform::modbus::frame
