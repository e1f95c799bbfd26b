#include "modbus/modbus_channel.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <future>

#include <modbus/modbus.h>

#include "common/failure.h"

namespace tavoline::platform::modbus {

namespace {
// Longest wait between two connection attempts while the PLC is unreachable or failing.
constexpr std::chrono::milliseconds kMaxBackoff{5000};
// Shortest wait after a failure: even a fast poll period does not turn a failing peer into a storm.
constexpr std::chrono::milliseconds kMinBackoff{200};

std::string wallClock() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char s[16];
    std::strftime(s, sizeof s, "%H:%M:%S", &tm);
    return s;
}

// An exception response of the PLC (the link itself is fine), as opposed to a broken connection.
bool isException(int err) { return err >= EMBXILFUN && err <= EMBXGTAR; }
// A gateway's answer that its PLC is not there: for the panel, a lost link.
bool isGatewayFailure(int err) { return err == EMBXGPATH || err == EMBXGTAR; }

std::string registers(int address, int count) {
    return std::to_string(address) + ".." + std::to_string(address + count - 1);
}

// The registers of `values`, elements first.. of member m.
std::vector<std::uint16_t> encodeElements(const MemberMap& m, const std::vector<Value>& values) {
    MemberMap part = m;
    part.count = static_cast<int>(values.size());
    part.array = true;
    return RegisterMap::encode(part, Value::array(values));
}
}  // namespace

ModbusChannel::ModbusChannel(ModbusSettings settings)
    : settings_(std::move(settings)),
      // A read request carries at most 125 registers (MODBUS_MAX_READ_REGISTERS, the protocol's
      // limit for function 3), so the default map's 237 registers take two requests.
      spans_(settings_.map.spans(MODBUS_MAX_READ_REGISTERS)),
      poll_(settings_.pollMs),
      timeout_(settings_.timeoutMs),
      staleAfter_(3 * poll_ + timeout_),
      image_(static_cast<std::size_t>(settings_.map.highest() - settings_.map.lowest()), 0),
      decoded_(settings_.map.members().size()) {
    poller_ = newContext();
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 2 * timeout_ + poll_, [&] { return (connected_ && finished_ > 0) || lostSince_.has_value(); });
}

ModbusChannel::~ModbusChannel() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (poller_) {
        modbus_close(poller_);
        modbus_free(poller_);
    }
    std::lock_guard wlock(writeMu_);
    if (writer_) {
        modbus_close(writer_);
        modbus_free(writer_);
    }
}

modbus_t* ModbusChannel::newContext() const {
    modbus_t* ctx = modbus_new_tcp_pi(settings_.host.c_str(), std::to_string(settings_.port).c_str());
    if (!ctx) fail(FehlerNr::UngueltigerAufruf, "Cannot set up a Modbus connection to " + settings_.host);
    if (modbus_set_slave(ctx, settings_.unitId) == -1) {
        modbus_free(ctx);
        fail(FehlerNr::UngueltigerAufruf, "Modbus unit id " + std::to_string(settings_.unitId) + " is not valid");
    }
    const auto sec = static_cast<std::uint32_t>(settings_.timeoutMs / 1000);
    const auto usec = static_cast<std::uint32_t>((settings_.timeoutMs % 1000) * 1000);
    modbus_set_response_timeout(ctx, sec, usec);
    modbus_set_byte_timeout(ctx, sec, usec);
    // We reconnect ourselves with backoff; libmodbus's own recovery would retry without end.
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    return ctx;
}

void ModbusChannel::run() {
    const std::chrono::milliseconds first = std::max(poll_, kMinBackoff);
    std::chrono::milliseconds backoff = first;
    bool up = false;
    const auto pause = [&] {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, backoff, [&] { return stop_; });
        backoff = std::min(backoff * 2, std::max(kMaxBackoff, poll_));
    };
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
        }
        if (!up) {
            up = connectPoller();
            if (!up) {
                pause();
                continue;
            }
        }
        const auto start = Clock::now();
        const Poll outcome = pollOnce();
        if (outcome == Poll::Broken) up = false;
        // Only a poll that the PLC answered ends the backoff: a peer that accepts the connection
        // and then fails is as lost as one that refuses it.
        if (outcome == Poll::Failed || outcome == Poll::Broken) {
            pause();
            continue;
        }
        backoff = first;
        std::unique_lock lock(mu_);
        cv_.wait_until(lock, start + poll_, [&] { return stop_ || pollNow_; });
        pollNow_ = false;
    }
}

bool ModbusChannel::connectPoller() {
    modbus_close(poller_);
    {
        std::lock_guard lock(mu_);
        ++stats_.attempts;
    }
    if (modbus_connect(poller_) == -1) {
        markLost("no connection to " + settings_.host + ":" + std::to_string(settings_.port) + ": " +
                 modbus_strerror(errno));
        return false;
    }
    // The link counts as up once the PLC answers a poll: a peer that accepts connections but never
    // answers stays "lost".
    std::lock_guard lock(mu_);
    ++stats_.connects;
    return true;
}

ModbusChannel::Poll ModbusChannel::pollOnce() {
    {
        std::lock_guard lock(mu_);
        ++started_;
        polling_ = true;
        writesDuringPoll_.clear();
    }
    const int base = settings_.map.lowest();
    std::vector<std::uint16_t> regs(image_.size(), 0);
    std::string refused;
    std::uint64_t requests = 0;
    const auto failed = [&](Poll how, const std::string& reason) {
        markLost(reason);
        std::lock_guard lock(mu_);
        stats_.readRequests += requests;
        polling_ = false;
        ++finished_;
        cv_.notify_all();
        return how;
    };
    for (const Span& s : spans_) {
        if (modbus_read_registers(poller_, s.address, s.count, regs.data() + (s.address - base)) == -1) {
            const int err = errno;
            if (isGatewayFailure(err)) return failed(Poll::Failed, std::string("gateway: ") + modbus_strerror(err));
            if (isException(err)) {
                refused = "PLC refused the read of registers " + registers(s.address, s.count) + ": " + modbus_strerror(err);
                break;
            }
            modbus_close(poller_);
            return failed(Poll::Broken, err == ETIMEDOUT ? "no answer within " + std::to_string(settings_.timeoutMs) + " ms"
                                                         : std::string(modbus_strerror(err)));
        }
        ++requests;
    }
    std::lock_guard lock(mu_);
    stats_.readRequests += requests;
    polling_ = false;
    ++finished_;
    if (!connected_) upAt_ = Wall::now();
    connected_ = true;
    lostSince_.reset();
    lostAt_.reset();
    lostReason_.clear();
    refused_ = refused;
    if (refused.empty()) {
        // A write that landed while this poll was on the wire is newer than what the poll read.
        for (const auto& [address, values] : writesDuringPoll_)
            std::copy(values.begin(), values.end(), regs.begin() + (address - base));
        image_ = std::move(regs);
        redecode(settings_.map.lowest(), settings_.map.highest() - settings_.map.lowest());
        imageValid_ = true;
        lastPoll_ = Clock::now();
        lastPollWall_ = Wall::now();
        lastPollClock_ = wallClock();
        ++stats_.polls;
    }
    writesDuringPoll_.clear();
    cv_.notify_all();
    return refused.empty() ? Poll::Complete : Poll::Refused;
}

void ModbusChannel::markLost(const std::string& reason) {
    std::lock_guard lock(mu_);
    connected_ = false;
    if (!lostSince_) {
        lostSince_ = wallClock();
        lostAt_ = Wall::now();
    }
    lostReason_ = reason;
    cv_.notify_all();
}

std::string ModbusChannel::lostText() const {
    std::string s = "PLC link lost since " + lostSince_.value_or(wallClock());
    if (!lostReason_.empty()) s += " (" + lostReason_ + ")";
    return s;
}

const MemberMap& ModbusChannel::need(const std::string& name) const {
    const MemberMap* m = settings_.map.find(name);
    if (!m) fail(FehlerNr::UngueltigerAufruf, "PLC member '" + name + "' does not exist");
    return *m;
}

Value ModbusChannel::readMember(const std::string& name) {
    const MemberMap& m = need(name);
    std::lock_guard lock(mu_);
    if (!connected_) fail(FehlerNr::UngueltigerAufruf, lostText());
    if (!refused_.empty()) fail(FehlerNr::UngueltigerAufruf, refused_);
    if (!imageValid_) fail(FehlerNr::UngueltigerAufruf, "No complete poll of the PLC yet");
    if (Clock::now() - lastPoll_ > staleAfter_)
        fail(FehlerNr::UngueltigerAufruf, "PLC data is stale: last complete poll at " + lastPollClock_);
    return decoded_[static_cast<std::size_t>(&m - settings_.map.members().data())];
}

void ModbusChannel::redecode(int address, int count) {
    const auto& members = settings_.map.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberMap& m = members[i];
        if (m.end() <= address || m.address >= address + count) continue;
        decoded_[i] = RegisterMap::decode(m, image_.data() + (m.address - settings_.map.lowest()));
    }
}

WriteResult ModbusChannel::exchange(const std::string& what, const std::function<int(modbus_t*)>& send) {
    auto job = std::async(std::launch::async, [&]() -> WriteResult {
        std::lock_guard wlock(writeMu_);
        bool fresh = false;
        try {
            if (!writer_) writer_ = newContext();
        } catch (const Failure& f) {
            return {WriteOutcome::Failed, f.description()};
        }
        if (modbus_get_socket(writer_) < 0) {
            if (modbus_connect(writer_) == -1) {
                const int err = errno;
                modbus_close(writer_);
                return {WriteOutcome::Failed, what + " not sent (" + modbus_strerror(err) + ")"};
            }
            fresh = true;
        }
        for (;;) {
            if (send(writer_) != -1) return {};
            const int err = errno;
            if (isException(err)) {
                // A gateway that lost its PLC may have passed the request on.
                return {err == EMBXGTAR ? WriteOutcome::Unknown : WriteOutcome::Failed,
                        "PLC refused " + what + ": " + modbus_strerror(err)};
            }
            modbus_close(writer_);
            if (err == ETIMEDOUT)
                return {WriteOutcome::Unknown, "no answer from the PLC within " + std::to_string(settings_.timeoutMs) +
                                                   " ms to " + what};
            // A connection kept from before may have been closed by the PLC meanwhile (a restart):
            // one new connection, then the same request again. Every request of the write path
            // may be sent twice without harm.
            if (!fresh && modbus_connect(writer_) != -1) {
                fresh = true;
                continue;
            }
            modbus_close(writer_);
            return {WriteOutcome::Unknown, "the connection broke during " + what + " (" + modbus_strerror(err) + ")"};
        }
    });
    Waiter w;
    {
        std::lock_guard lock(mu_);
        w = waiter_;
    }
    if (w) w([&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const WriteResult r = job.get();
    if (r.done()) {
        std::lock_guard lock(mu_);
        ++stats_.writeRequests;
    }
    return r;
}

void ModbusChannel::wrote(int address, const std::vector<std::uint16_t>& regs) {
    std::lock_guard lock(mu_);
    std::copy(regs.begin(), regs.end(), image_.begin() + (address - settings_.map.lowest()));
    redecode(address, static_cast<int>(regs.size()));
    if (polling_) writesDuringPoll_.emplace_back(address, regs);
}

WriteResult ModbusChannel::writeElements(const std::string& name, std::size_t first, const std::vector<Value>& values) {
    const MemberMap& m = need(name);
    const int per = m.bits / 16;
    if (values.empty() || first + values.size() > static_cast<std::size_t>(m.count))
        fail(FehlerNr::IndexAusserhalb, "PLC member '" + name + "' has " + std::to_string(m.count) + " elements");
    const std::vector<std::uint16_t> regs = encodeElements(m, values);  // nothing sent if it does not fit
    const int address = m.address + static_cast<int>(first) * per;
    const int count = static_cast<int>(regs.size());
    if (count > MODBUS_MAX_WRITE_REGISTERS)
        fail(FehlerNr::UngueltigerAufruf, "A write of more than 123 registers does not fit in one request");
    const WriteResult r = exchange("the write of '" + name + "' (registers " + registers(address, count) + ")",
                                   [&](modbus_t* ctx) {
                                       return count == 1 ? modbus_write_register(ctx, address, regs[0])
                                                         : modbus_write_registers(ctx, address, count, regs.data());
                                   });
    if (r.done()) wrote(address, regs);
    return r;
}

WriteResult ModbusChannel::maskWrite(const std::string& name, std::size_t element, std::uint16_t andMask,
                                     std::uint16_t orMask) {
    const MemberMap& m = need(name);
    if (m.bits != 16 || element >= static_cast<std::size_t>(m.count))
        fail(FehlerNr::UngueltigerAufruf, "PLC member '" + name + "' has no 16-bit element " + std::to_string(element));
    const int address = m.address + static_cast<int>(element);
    const auto apply = [&](std::uint16_t old) { return static_cast<std::uint16_t>((old & andMask) | (orMask & ~andMask)); };
    std::uint16_t asRead = 0;
    {
        std::lock_guard lock(mu_);
        asRead = image_[static_cast<std::size_t>(address - settings_.map.lowest())];
    }
    const std::string what = "the write of '" + name + "' (register " + std::to_string(address) + ")";
    if (!settings_.maskWrite) {
        // Without mask write the word goes back as last read, with only the masked bits changed.
        const std::uint16_t word = apply(asRead);
        const WriteResult r = exchange(what, [&](modbus_t* ctx) { return modbus_write_register(ctx, address, word); });
        if (r.done()) wrote(address, {word});
        return r;
    }
    const WriteResult r =
        exchange(what, [&](modbus_t* ctx) { return modbus_mask_write_register(ctx, address, andMask, orMask); });
    if (r.done()) {
        std::lock_guard lock(mu_);
        std::uint16_t& w = image_[static_cast<std::size_t>(address - settings_.map.lowest())];
        w = apply(w);
        redecode(address, 1);
        if (polling_) writesDuringPoll_.emplace_back(address, std::vector<std::uint16_t>{w});
    }
    return r;
}

Value ModbusChannel::readBack(const std::string& name) {
    const MemberMap& m = need(name);
    std::vector<std::uint16_t> regs(static_cast<std::size_t>(m.registers()), 0);
    const WriteResult r = exchange("the read-back of '" + name + "'", [&](modbus_t* ctx) {
        for (int off = 0; off < m.registers(); off += MODBUS_MAX_READ_REGISTERS) {
            const int n = std::min(MODBUS_MAX_READ_REGISTERS, m.registers() - off);
            if (modbus_read_registers(ctx, m.address + off, n, regs.data() + off) == -1) return -1;
        }
        return 0;
    });
    if (!r.done()) fail(FehlerNr::UngueltigerAufruf, r.reason);
    return RegisterMap::decode(m, regs.data());
}

void ModbusChannel::writeMember(const std::string& name, const Value& v) {
    const MemberMap& m = need(name);
    const std::vector<std::uint16_t> regs = RegisterMap::encode(m, v);  // nothing sent if it does not fit
    // A write request carries at most 123 registers (MODBUS_MAX_WRITE_REGISTERS, the protocol's
    // limit for function 16).
    for (std::size_t off = 0; off < regs.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(MODBUS_MAX_WRITE_REGISTERS, regs.size() - off));
        const int address = m.address + static_cast<int>(off);
        const WriteResult r = exchange("the write of '" + name + "' (registers " + registers(address, n) + ")",
                                       [&](modbus_t* ctx) { return modbus_write_registers(ctx, address, n, regs.data() + off); });
        if (!r.done()) {
            std::string lost;
            {
                std::lock_guard lock(mu_);
                lost = lostSince_ ? lostText() : "PLC link lost since " + wallClock();
            }
            if (r.reason.rfind("PLC refused", 0) == 0) fail(FehlerNr::UngueltigerAufruf, r.reason);
            if (r.outcome == WriteOutcome::Unknown) fail(FehlerNr::UngueltigerAufruf, r.reason);
            fail(FehlerNr::UngueltigerAufruf, lost + ": write of '" + name + "' not sent (" + r.reason + ")");
        }
        wrote(address, std::vector<std::uint16_t>(regs.begin() + static_cast<std::ptrdiff_t>(off),
                                                  regs.begin() + static_cast<std::ptrdiff_t>(off) + n));
        off += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> ModbusChannel::members() {
    std::vector<std::string> out;
    for (const MemberMap& m : settings_.map.members()) out.push_back(m.name);
    return out;
}

void ModbusChannel::advance(double) { waitForPoll(3 * poll_ + 2 * timeout_); }

bool ModbusChannel::waitForPoll(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!connected_) return false;  // the outcome is known: reads fail until the link is back
    const std::uint64_t want = started_ + 1;
    pollNow_ = true;
    cv_.notify_all();
    return cv_.wait_for(lock, limit, [&] { return finished_ >= want || stop_ || !connected_; }) && finished_ >= want &&
           connected_;
}

LinkStatus ModbusChannel::link() {
    std::lock_guard lock(mu_);
    LinkStatus s;
    s.connected = connected_;
    s.reason = connected_ ? refused_ : lostReason_;
    if (!imageValid_) s.data = DataQuality::None;
    else if (!connected_ || !refused_.empty() || Clock::now() - lastPoll_ > staleAfter_) s.data = DataQuality::Stale;
    else s.data = DataQuality::Current;
    s.since = connected_ ? upAt_ : lostAt_;
    if (imageValid_) s.valuesOf = lastPollWall_;
    return s;
}

std::string ModbusChannel::linkState() {
    std::lock_guard lock(mu_);
    if (connected_) return "connected";
    return lostSince_ ? "lost since " + *lostSince_ : "connecting";
}

void ModbusChannel::setWaiter(Waiter w) {
    std::lock_guard lock(mu_);
    waiter_ = std::move(w);
}

bool ModbusChannel::connected() {
    std::lock_guard lock(mu_);
    return connected_;
}

ChannelStats ModbusChannel::stats() {
    std::lock_guard lock(mu_);
    return stats_;
}

}  // namespace tavoline::platform::modbus
