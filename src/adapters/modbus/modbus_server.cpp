#include "modbus/modbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <modbus/modbus.h>

#include "common/failure.h"

namespace tavoline::platform::modbus {

namespace {
int word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// A hook's failure is the program's trouble, not the server's: it is told and serving goes on.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plc server: %s: %s\n", what, e.what());
    }
}
}  // namespace

ModbusServer::ModbusServer(const RegisterMap& map) : map_(map), base_(map.lowest()) {
    mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, static_cast<unsigned>(base_),
                                                static_cast<unsigned>(map.highest() - base_), 0, 0);
    if (!mapping_) fail(FehlerNr::UngueltigerAufruf, "Cannot allocate the server's registers");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == -1) {
        modbus_mapping_free(mapping_);
        fail(FehlerNr::UngueltigerAufruf, std::string("Cannot create the server's wake-up pipe: ") + std::strerror(errno));
    }
}

ModbusServer::~ModbusServer() {
    if (listenFd_ >= 0) close(listenFd_);
    if (ctx_) modbus_free(ctx_);
    modbus_mapping_free(mapping_);
    close(wake_[0]);
    close(wake_[1]);
}

ModbusServer::Registers ModbusServer::view() { return Registers{mapping_->tab_registers, base_}; }

int ModbusServer::listen(const std::string& host, int port) {
    ctx_ = modbus_new_tcp(host.c_str(), port);
    if (!ctx_) fail(FehlerNr::UngueltigerAufruf, "Cannot listen on " + host + ":" + std::to_string(port));
    listenFd_ = modbus_tcp_listen(ctx_, 16);
    if (listenFd_ == -1)
        fail(FehlerNr::UngueltigerAufruf, "Cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                              modbus_strerror(errno));
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void ModbusServer::stop() {
    const char c = 1;
    [[maybe_unused]] const auto n = write(wake_[1], &c, 1);
}

std::uint16_t ModbusServer::get(int address) {
    std::lock_guard lock(mu_);
    return view().at(address);
}

void ModbusServer::set(int address, std::uint16_t value) {
    std::lock_guard lock(mu_);
    view().at(address) = value;
}

ServerStats ModbusServer::stats() {
    std::lock_guard lock(mu_);
    return stats_;
}

bool ModbusServer::admissible(const std::uint8_t* q, int length) const {
    const int hl = modbus_get_header_length(ctx_);
    if (length < hl + 5) return true;  // libmodbus answers malformed requests itself
    const std::uint8_t* pdu = q + hl;
    switch (pdu[0]) {
        case MODBUS_FC_READ_HOLDING_REGISTERS:
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
            const int n = word(pdu + 3);
            return n < 1 || n > MODBUS_MAX_READ_REGISTERS || map_.covers(word(pdu + 1), n);
        }
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
        case MODBUS_FC_MASK_WRITE_REGISTER:
            return map_.covers(word(pdu + 1), 1);
        case MODBUS_FC_WRITE_AND_READ_REGISTERS:
            return length < hl + 9 || (map_.covers(word(pdu + 1), word(pdu + 3)) && map_.covers(word(pdu + 5), word(pdu + 7)));
        default:
            return true;  // coils and inputs do not exist: libmodbus refuses them by its empty tables
    }
}

void ModbusServer::answer(const std::uint8_t* q, int length) {
    if (const int d = replyDelayMs.load(); d > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    const std::uint8_t* pdu = q + modbus_get_header_length(ctx_);
    std::lock_guard lock(mu_);
    if (const int code = refuseWith.load(); code != 0) {
        ++stats_.refused;
        modbus_reply_exception(ctx_, q, static_cast<unsigned>(code));
        return;
    }
    if (!admissible(q, length)) {
        ++stats_.refused;
        modbus_reply_exception(ctx_, q, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return;
    }
    if (beforeRequest) guarded("before a request", [&] { beforeRequest(view()); });
    // Counted before the answer goes out, so a client that has its answer sees the count.
    int written = -1, count = 0;
    switch (pdu[0]) {
        case MODBUS_FC_READ_HOLDING_REGISTERS:
            ++stats_.reads;
            break;
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
        case MODBUS_FC_MASK_WRITE_REGISTER:
            written = word(pdu + 1), count = 1;
            break;
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
            written = word(pdu + 1), count = word(pdu + 3);
            break;
        case MODBUS_FC_WRITE_AND_READ_REGISTERS:
            written = word(pdu + 5), count = word(pdu + 7);
            break;
        default:
            break;
    }
    if (written >= 0) ++stats_.writes;
    if (modbus_reply(ctx_, q, length, mapping_) == -1 || written < 0) return;
    if (afterWrite) guarded("after a write", [&] { afterWrite(view(), written, count); });
}

void ModbusServer::run() {
    if (!ctx_ || listenFd_ < 0) fail(FehlerNr::UngueltigerAufruf, "The Modbus server does not listen");
    std::vector<int> clients;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    using Clock = std::chrono::steady_clock;
    auto nextTimer = Clock::now() + timerPeriod;
    bool stopping = false;
    while (!stopping) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(listenFd_, &rd);
        FD_SET(wake_[0], &rd);
        int top = std::max(listenFd_, wake_[0]);
        for (int c : clients) {
            FD_SET(c, &rd);
            top = std::max(top, c);
        }
        const auto now = Clock::now();
        const auto wait = onTimer ? std::max(Clock::duration::zero(), nextTimer - now) : std::chrono::seconds(1);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        const int ready = select(top + 1, &rd, nullptr, nullptr, &tv);
        if (ready < 0 && errno != EINTR) break;
        if (onTimer && Clock::now() >= nextTimer) {
            {
                std::lock_guard lock(mu_);
                guarded("timer", [&] { onTimer(view()); });
            }
            nextTimer += timerPeriod;
            if (nextTimer < Clock::now()) nextTimer = Clock::now() + timerPeriod;  // fell behind: no burst
        }
        if (ready <= 0) continue;
        if (FD_ISSET(wake_[0], &rd)) {
            stopping = true;
            continue;
        }
        if (FD_ISSET(listenFd_, &rd)) {
            const int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                if (c >= FD_SETSIZE) {
                    close(c);  // select cannot watch it
                } else {
                    const int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    clients.push_back(c);
                    std::lock_guard lock(mu_);
                    ++stats_.clients;
                }
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(*it, &rd)) {
                ++it;
                continue;
            }
            modbus_set_socket(ctx_, *it);
            const int n = modbus_receive(ctx_, query);
            if (n > 0) answer(query, n);
            if (n == -1) {  // the client left or sent garbage
                close(*it);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int c : clients) close(c);
    modbus_set_socket(ctx_, -1);
    close(listenFd_);
    listenFd_ = -1;
    char drain[16];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
}

namespace {
std::atomic<ModbusServer*> signalled{nullptr};
extern "C" void onSignal(int) {
    if (ModbusServer* s = signalled.load()) s->stop();
}
}  // namespace

void stopOnSignals(ModbusServer& server) {
    signalled = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tavoline::platform::modbus
