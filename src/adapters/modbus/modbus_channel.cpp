#include "modbus/modbus_channel.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <modbus/modbus.h>

#include "common/failure.h"

namespace tavoline::platform::modbus {

namespace {
// Longest wait between two connection attempts while the PLC is unreachable.
constexpr std::chrono::milliseconds kMaxBackoff{5000};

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

std::string registers(int address, int count) {
    return std::to_string(address) + ".." + std::to_string(address + count - 1);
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
      image_(static_cast<std::size_t>(settings_.map.highest() - settings_.map.lowest()), 0) {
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
    std::chrono::milliseconds backoff = poll_;
    bool up = false;
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
        }
        if (!up) {
            up = connectPoller();
            if (!up) {
                std::unique_lock lock(mu_);
                cv_.wait_for(lock, backoff, [&] { return stop_; });
                backoff = std::min(backoff * 2, std::max(kMaxBackoff, poll_));
                continue;
            }
            backoff = poll_;
        }
        const auto start = Clock::now();
        up = pollOnce();
        if (!up) continue;  // one immediate reconnect, then backoff
        std::unique_lock lock(mu_);
        cv_.wait_until(lock, start + poll_, [&] { return stop_ || pollNow_; });
        pollNow_ = false;
    }
}

bool ModbusChannel::connectPoller() {
    modbus_close(poller_);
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

bool ModbusChannel::pollOnce() {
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
    for (const Span& s : spans_) {
        if (modbus_read_registers(poller_, s.address, s.count, regs.data() + (s.address - base)) == -1) {
            const int err = errno;
            if (isException(err)) {
                refused = "PLC refused the read of registers " + registers(s.address, s.count) + ": " + modbus_strerror(err);
                break;
            }
            modbus_close(poller_);
            markLost(err == ETIMEDOUT ? "no answer within " + std::to_string(settings_.timeoutMs) + " ms"
                                      : std::string(modbus_strerror(err)));
            std::lock_guard lock(mu_);
            stats_.readRequests += requests;
            polling_ = false;
            ++finished_;
            cv_.notify_all();
            return false;
        }
        ++requests;
    }
    std::lock_guard lock(mu_);
    stats_.readRequests += requests;
    polling_ = false;
    ++finished_;
    connected_ = true;
    lostSince_.reset();
    lostReason_.clear();
    refused_ = refused;
    if (refused.empty()) {
        // A write that landed while this poll was on the wire is newer than what the poll read.
        for (const auto& [address, values] : writesDuringPoll_)
            std::copy(values.begin(), values.end(), regs.begin() + (address - base));
        image_ = std::move(regs);
        imageValid_ = true;
        lastPoll_ = Clock::now();
        lastPollClock_ = wallClock();
        ++stats_.polls;
    }
    writesDuringPoll_.clear();
    cv_.notify_all();
    return true;
}

void ModbusChannel::markLost(const std::string& reason) {
    std::lock_guard lock(mu_);
    connected_ = false;
    if (!lostSince_) lostSince_ = wallClock();
    lostReason_ = reason;
    cv_.notify_all();
}

std::string ModbusChannel::lostText() const {
    std::string s = "PLC link lost since " + lostSince_.value_or(wallClock());
    if (!lostReason_.empty()) s += " (" + lostReason_ + ")";
    return s;
}

Value ModbusChannel::readMember(const std::string& name) {
    const MemberMap* m = settings_.map.find(name);
    if (!m) fail(FehlerNr::UngueltigerAufruf, "PLC member '" + name + "' does not exist");
    std::lock_guard lock(mu_);
    if (!connected_) fail(FehlerNr::UngueltigerAufruf, lostText());
    if (!refused_.empty()) fail(FehlerNr::UngueltigerAufruf, refused_);
    if (!imageValid_) fail(FehlerNr::UngueltigerAufruf, "No complete poll of the PLC yet");
    if (Clock::now() - lastPoll_ > staleAfter_)
        fail(FehlerNr::UngueltigerAufruf, "PLC data is stale: last complete poll at " + lastPollClock_);
    return RegisterMap::decode(*m, image_.data() + (m->address - settings_.map.lowest()));
}

void ModbusChannel::writeMember(const std::string& name, const Value& v) {
    const MemberMap* m = settings_.map.find(name);
    if (!m) fail(FehlerNr::UngueltigerAufruf, "PLC member '" + name + "' does not exist");
    const std::vector<std::uint16_t> regs = RegisterMap::encode(*m, v);  // nothing sent if it does not fit

    std::lock_guard wlock(writeMu_);
    const auto notSent = [&](const std::string& why) {
        std::string lost;
        {
            std::lock_guard lock(mu_);
            lost = lostSince_ ? lostText() : "PLC link lost since " + wallClock();
        }
        fail(FehlerNr::UngueltigerAufruf, lost + ": write of '" + name + "' not sent (" + why + ")");
    };
    bool fresh = false;
    if (!writer_) writer_ = newContext();
    if (modbus_get_socket(writer_) < 0) {
        if (modbus_connect(writer_) == -1) {
            const int err = errno;
            modbus_close(writer_);
            notSent(modbus_strerror(err));
        }
        fresh = true;
    }
    std::uint64_t requests = 0;
    // A write request carries at most 123 registers (MODBUS_MAX_WRITE_REGISTERS, the protocol's
    // limit for function 16).
    for (std::size_t off = 0; off < regs.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(MODBUS_MAX_WRITE_REGISTERS, regs.size() - off));
        const int address = m->address + static_cast<int>(off);
        if (modbus_write_registers(writer_, address, n, regs.data() + off) != -1) {
            ++requests;
            off += static_cast<std::size_t>(n);
            continue;
        }
        const int err = errno;
        if (isException(err)) {
            fail(FehlerNr::UngueltigerAufruf, "PLC refused the write of '" + name + "' (registers " +
                                                  registers(address, n) + "): " + modbus_strerror(err));
        }
        modbus_close(writer_);
        if (err == ETIMEDOUT) {
            fail(FehlerNr::UngueltigerAufruf, "No answer from the PLC within " + std::to_string(settings_.timeoutMs) +
                                                  " ms to the write of '" + name + "'");
        }
        // A connection kept from before may have been closed by the PLC meanwhile (a restart):
        // one new connection, then the same registers again (writing them twice does no harm).
        if (!fresh && modbus_connect(writer_) != -1) {
            fresh = true;
            continue;
        }
        const int err2 = fresh ? err : errno;
        modbus_close(writer_);
        notSent(modbus_strerror(err2));
    }
    std::lock_guard lock(mu_);
    stats_.writeRequests += requests;
    const int offset = m->address - settings_.map.lowest();
    std::copy(regs.begin(), regs.end(), image_.begin() + offset);
    if (polling_) writesDuringPoll_.emplace_back(m->address, regs);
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

std::string ModbusChannel::linkState() {
    std::lock_guard lock(mu_);
    if (connected_) return "connected";
    return lostSince_ ? "lost since " + *lostSince_ : "connecting";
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
