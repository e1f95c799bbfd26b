// libFuzzer target: arbitrary bytes as what a Modbus TCP client sends, cut into frames, decoded and
// answered as the server does, arriving in reads of varying size. Byte 0 is the served unit id,
// byte 1 picks the register map and the read sizes; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus/modbus_frame.h"
#include "modbus/register_map.h"

namespace mb = tavoline::platform::modbus;
namespace frame = mb::frame;

namespace {
int word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// Every answer is one well-formed frame for the request's transaction and unit.
void checkAnswers(const frame::Request& r, const std::vector<std::uint8_t>& out, std::size_t from) {
    if (!r.answered) return check(out.size() == from);
    check(out.size() - from >= frame::kHeader + 2 && out.size() - from <= frame::kMaxFrame);
    const std::uint8_t* a = out.data() + from;
    check(word(a) == r.transaction && word(a + 2) == 0 && a[6] == r.unit);
    check(static_cast<std::size_t>(word(a + 4)) == out.size() - from - 6);
    check((a[7] & 0x7F) == (r.function & 0x7F));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const mb::RegisterMap standard = mb::RegisterMap::standard();
    // Gaps, and a member at the very end of the address space.
    static const mb::RegisterMap gapped({{"low", 10, 4, 16}, {"mid", 200, 3, 32}, {"top", 65530, 6, 16}});
    const mb::RegisterMap& map = (data[1] & 1) ? gapped : standard;
    const int unitId = data[0];
    // Exactly the registers from the lowest to the highest, so the sanitizer sees any access outside.
    std::vector<std::uint16_t> registers(static_cast<std::size_t>(map.highest() - map.lowest()));
    const std::uint8_t* stream = data + 2;
    const std::size_t length = size - 2;

    std::vector<std::uint8_t> in, out;
    std::size_t fed = 0, step = (data[1] >> 1) + 1u;
    while (fed < length) {
        const std::size_t chunk = std::min(length - fed, step);
        in.insert(in.end(), stream + fed, stream + fed + chunk);
        fed += chunk;
        step = step * 5 % 263 + 1;  // reads of every size up to more than a frame
        std::size_t used = 0;
        for (;;) {
            const frame::Boundary b = frame::boundary(in.data() + used, in.size() - used);
            if (b.cut == frame::Cut::Malformed) return 0;  // the server closes the connection
            if (b.cut == frame::Cut::Incomplete) break;
            check(b.size >= frame::kHeader + 1 && b.size <= frame::kMaxFrame && b.size <= in.size() - used);
            const frame::Request r = frame::decode(in.data() + used, b.size, unitId, map);
            const std::size_t before = out.size();
            if (r.disposition == frame::Disposition::Serve) {
                check(r.readCount == 0 || map.covers(r.readAddress, r.readCount));
                check(r.writeCount == 0 || map.covers(r.writeAddress, r.writeCount));
                frame::carryOut(r, registers.data(), map.lowest(), out);
            } else if (r.disposition == frame::Disposition::Refuse) {
                check(r.exception >= 1 && r.exception <= 3);
                frame::refuse(r, r.exception, out);
            } else {
                check(out.size() == before);
            }
            if (r.disposition != frame::Disposition::Ignore) checkAnswers(r, out, before);
            used += b.size;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
        check(in.size() < frame::kMaxFrame);
        out.clear();
    }
    return 0;
}
