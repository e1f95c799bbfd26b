#include "modbus/register_map.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <toml++/toml.h>

#include "common/failure.h"

namespace tavoline::platform::modbus {

namespace {
[[noreturn]] void bad(const std::string& what) { fail(FehlerNr::UngueltigerAufruf, what); }

MemberMap member(const char* name, int address, int count, int bits, bool array = true) {
    MemberMap m;
    m.name = name;
    m.address = address;
    m.count = count;
    m.bits = bits;
    m.array = array;
    return m;
}
}  // namespace

RegisterMap RegisterMap::standard() {
    return RegisterMap({member("tvl_kopf", 0, 10, 32), member("tvl_faktor", 20, 3, 32), member("tvl_bits", 26, 30, 16),
                        member("tvl_vorgabe", 56, 30, 32), member("tvl_istwert", 116, 30, 32),
                        member("tvl_letzter", 176, 30, 32), member("tvl_aender", 236, 1, 16, false)});
}

RegisterMap::RegisterMap(std::vector<MemberMap> members) : members_(std::move(members)) {
    std::sort(members_.begin(), members_.end(), [](const MemberMap& a, const MemberMap& b) { return a.address < b.address; });
    std::set<std::string> names;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const MemberMap& m = members_[i];
        if (m.name.empty() || !names.insert(m.name).second) bad("PLC register map: member '" + m.name + "' is given twice");
        if (m.bits != 16 && m.bits != 32) bad("PLC register map: '" + m.name + "' needs bits = 16 or 32");
        if (m.count < 1) bad("PLC register map: '" + m.name + "' needs a count of at least 1");
        if (m.address < 0 || m.end() > 65536) bad("PLC register map: '" + m.name + "' lies outside registers 0..65535");
        if (i > 0 && members_[i - 1].end() > m.address)
            bad("PLC register map: '" + members_[i - 1].name + "' and '" + m.name + "' overlap");
    }
}

const MemberMap* RegisterMap::find(const std::string& name) const {
    for (const MemberMap& m : members_)
        if (m.name == name) return &m;
    return nullptr;
}

int RegisterMap::lowest() const { return members_.empty() ? 0 : members_.front().address; }
int RegisterMap::highest() const {
    int h = 0;
    for (const MemberMap& m : members_) h = std::max(h, m.end());
    return h;
}

bool RegisterMap::covers(int address, int count) const {
    if (count <= 0) return false;
    int next = address;
    const int end = address + count;
    for (const MemberMap& m : members_) {  // sorted, no overlaps
        if (m.end() <= next) continue;
        if (m.address > next) return false;
        next = m.end();
        if (next >= end) return true;
    }
    return false;
}

std::vector<Span> RegisterMap::spans(int perRequest) const {
    std::vector<Span> runs;
    for (const MemberMap& m : members_) {
        if (!runs.empty() && runs.back().address + runs.back().count == m.address) runs.back().count += m.registers();
        else runs.push_back({m.address, m.registers()});
    }
    std::vector<Span> out;
    for (const Span& r : runs) {
        for (int a = r.address; a < r.address + r.count; a += perRequest)
            out.push_back({a, std::min(perRequest, r.address + r.count - a)});
    }
    return out;
}

Value RegisterMap::decode(const MemberMap& m, const std::uint16_t* regs) {
    const auto element = [&](int i) -> Value {
        if (m.bits == 16) return Value(static_cast<std::int16_t>(regs[i]));
        const std::uint16_t a = regs[2 * i], b = regs[2 * i + 1];
        const std::uint32_t hi = m.order == WordOrder::HighFirst ? a : b;
        const std::uint32_t lo = m.order == WordOrder::HighFirst ? b : a;
        return Value(static_cast<std::int32_t>((hi << 16) | lo));
    };
    if (!m.array && m.count == 1) return element(0);
    std::vector<Value> elements;
    elements.reserve(static_cast<std::size_t>(m.count));
    for (int i = 0; i < m.count; ++i) elements.push_back(element(i));
    return Value::array(std::move(elements));
}

std::vector<std::uint16_t> RegisterMap::encode(const MemberMap& m, const Value& v) {
    std::vector<std::uint16_t> out;
    out.reserve(static_cast<std::size_t>(m.registers()));
    const auto put = [&](const Value& e) {
        if (m.bits == 16) {
            out.push_back(static_cast<std::uint16_t>(e.toInteger().value()));
            return;
        }
        const auto u = static_cast<std::uint32_t>(e.toLong().value());
        const auto hi = static_cast<std::uint16_t>(u >> 16), lo = static_cast<std::uint16_t>(u & 0xFFFF);
        out.push_back(m.order == WordOrder::HighFirst ? hi : lo);
        out.push_back(m.order == WordOrder::HighFirst ? lo : hi);
    };
    if (v.isArray()) {
        if (v.size() != static_cast<std::size_t>(m.count))
            fail(FehlerNr::Typenkonflikt, "PLC member '" + m.name + "' needs " + std::to_string(m.count) + " elements");
        for (const Value& e : v.elements()) put(e);
    } else {
        if (m.array || m.count != 1)
            fail(FehlerNr::Typenkonflikt, "PLC member '" + m.name + "' needs " + std::to_string(m.count) + " elements");
        put(v);
    }
    return out;
}

ModbusSettings loadModbusSettings(const std::string& path) {
    ModbusSettings s;
    if (!std::filesystem::exists(path)) return s;
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        bad("'" + path + "' is not valid: " + std::string(e.description()));
    }
    const toml::node_view<toml::node> plc = t["plc"];
    const auto integer = [&](const char* key, int dflt, int lo, int hi) {
        const toml::node* n = plc[key].node();
        if (!n) return dflt;
        const auto v = n->value<std::int64_t>();
        if (!v || *v < lo || *v > hi)
            bad("[plc] " + std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return static_cast<int>(*v);
    };
    s.host = plc["host"].value_or(s.host);
    s.port = integer("port", s.port, 1, 65535);
    s.unitId = integer("unit_id", s.unitId, 0, 255);
    s.pollMs = integer("poll_ms", s.pollMs, 10, 60000);
    s.timeoutMs = integer("timeout_ms", s.timeoutMs, 10, 60000);
    s.takeoverS = integer("takeover_s", s.takeoverS, 1, 3600);
    if (const toml::node* n = plc["mask_write"].node()) {
        const auto v = n->value<bool>();
        if (!v) bad("[plc] mask_write must be true or false");
        s.maskWrite = *v;
    }
    if (const toml::table* map = plc["map"].as_table()) {
        std::vector<MemberMap> members;
        for (const auto& [key, node] : *map) {
            const std::string name(key.str());
            const toml::table* e = node.as_table();
            if (!e) bad("[plc.map." + name + "] must be a table");
            MemberMap m;
            m.name = name;
            const auto address = (*e)["address"].value<std::int64_t>();
            if (!address) bad("[plc.map." + name + "] needs an address");
            m.address = static_cast<int>(*address);
            m.count = static_cast<int>((*e)["count"].value_or(std::int64_t{1}));
            m.bits = static_cast<int>((*e)["bits"].value_or(std::int64_t{16}));
            const std::string order = (*e)["word_order"].value_or(std::string("high_first"));
            if (order == "high_first") m.order = WordOrder::HighFirst;
            else if (order == "low_first") m.order = WordOrder::LowFirst;
            else bad("[plc.map." + name + "] word_order must be \"high_first\" or \"low_first\"");
            m.array = (*e)["array"].value_or(m.count > 1);
            members.push_back(m);
        }
        s.map = RegisterMap(std::move(members));
    }
    return s;
}

void applyAddress(ModbusSettings& s, const std::string& address) {
    if (address == "modbus" || address == "modbus://") return;
    const std::string prefix = "modbus://";
    if (address.rfind(prefix, 0) != 0) bad("PLC address '" + address + "' is not of the form modbus://HOST:PORT");
    const std::string rest = address.substr(prefix.size());
    const std::size_t colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!host.empty()) s.host = host;
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        int p = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || p > 65535) bad("PLC address '" + address + "' has no valid port");
            p = p * 10 + (c - '0');
        }
        if (port.empty() || p < 1 || p > 65535) bad("PLC address '" + address + "' has no valid port");
        s.port = p;
    }
}

}  // namespace tavoline::platform::modbus
