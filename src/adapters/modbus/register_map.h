#pragma once
// Where the members of T_tvl live in the PLC's holding registers, and the channel's settings, both
// from the [plc] section of the project's project.toml.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/value.h"

namespace tavoline::platform::modbus {

enum class WordOrder { HighFirst, LowFirst };

struct MemberMap {
    std::string name;
    int address = 0;  // protocol address of the first holding register (0 is register 40001)
    int count = 1;    // elements
    int bits = 16;    // 16: one register per element, 32: two
    WordOrder order = WordOrder::HighFirst;
    bool array = false;  // an array even of one element; a member of count 1 is a scalar otherwise

    int registers() const { return count * (bits / 16); }
    int end() const { return address + registers(); }  // one past the last register
};

// A contiguous range of registers read by one request.
struct Span {
    int address = 0;
    int count = 0;
};

class RegisterMap {
public:
    // The default layout: T_tvl from register 0 to 236, 32-bit values high word first.
    static RegisterMap standard();
    // Checks the members (unique names, no overlap, bits 16 or 32, inside the 65536 registers);
    // fails with a clear message otherwise.
    explicit RegisterMap(std::vector<MemberMap> members);

    const std::vector<MemberMap>& members() const { return members_; }
    const MemberMap* find(const std::string& name) const;
    int lowest() const;
    int highest() const;  // one past the last register
    // True when every register of [address, address + count) belongs to a member.
    bool covers(int address, int count) const;

    // The registers to read, in as few requests of at most `perRequest` registers as the map allows:
    // adjacent members form one run, and each run is cut into pieces of `perRequest`.
    std::vector<Span> spans(int perRequest) const;

    // A member's value from its registers (regs points at the member's first register), and back.
    static Value decode(const MemberMap& m, const std::uint16_t* regs);
    // Fails like the runtime's conversions when an element does not fit (Overflow) or the value's
    // shape does not match the member (Type mismatch).
    static std::vector<std::uint16_t> encode(const MemberMap& m, const Value& v);

private:
    std::vector<MemberMap> members_;  // sorted by address
};

struct ModbusSettings {
    std::string host = "127.0.0.1";
    int port = 1502;
    int unitId = 1;
    int pollMs = 500;
    int timeoutMs = 1000;
    // The PLC understands function 22 (mask write register); without it a status word goes back
    // as last read.
    bool maskWrite = true;
    // How long the PLC may take to take the change flag over.
    int takeoverS = 10;
    RegisterMap map = RegisterMap::standard();
};

// Reads [plc] of project.toml (a missing file or section gives the defaults); [plc.map.<member>]
// tables, when present, are the whole map. Fails with a clear message on a bad value.
ModbusSettings loadModbusSettings(const std::string& projectTomlPath);

// "modbus://HOST:PORT" (or "modbus" for the project's own host and port) into the settings.
void applyAddress(ModbusSettings& s, const std::string& address);

}  // namespace tavoline::platform::modbus
