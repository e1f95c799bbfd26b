#include "modbus/modbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/failure.h"
#include "modbus/modbus_frame.h"

namespace tavoline::platform::modbus {

namespace {
// A hook's failure is the program's trouble, not the server's: it is told and serving goes on.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plc server: %s: %s\n", what, e.what());
    }
}

[[noreturn]] void failListen(const std::string& what, const std::string& why) {
    fail(FehlerNr::UngueltigerAufruf, "Cannot listen on " + what + ": " + why);
}

std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
}

void setPort(sockaddr* a, int port) {
    if (a->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(static_cast<std::uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(static_cast<std::uint16_t>(port));
}

// Per connection: room for several frames, so one read can bring a burst, but never unbounded.
constexpr std::size_t kInputBytes = 2048;
// Answers a client does not take off are kept up to this much; then its requests wait unread.
constexpr std::size_t kOutputBytes = 16384;
// New connections taken per loop turn and listening socket, so a connection storm cannot starve
// the clients already served.
constexpr int kAcceptsPerTurn = 64;
}  // namespace

ListenAddress parseListenAddress(const std::string& text) {
    const auto bad = [&](const std::string& why) -> ListenAddress {
        fail(FehlerNr::UngueltigerAufruf, "'" + text + "' " + why);
    };
    ListenAddress a;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return bad("needs [ADDRESS]:PORT");
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) return bad("needs HOST:PORT");
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (a.host.find(':') != std::string::npos) return bad("needs brackets around an IPv6 address: [ADDRESS]:PORT");
    }
    if (a.host.empty()) return bad("has no host");
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        return bad("has no valid port (0..65535)");
    a.port = std::stoi(port);
    return a;
}

long raiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
    if (rl.rlim_cur < rl.rlim_max) {
        rlimit raised = rl;
        raised.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return rl.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(rl.rlim_cur);
}

ModbusServer::ModbusServer(const RegisterMap& map)
    : map_(map), base_(map.lowest()), registers_(static_cast<std::size_t>(map.highest() - base_)) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == -1)
        fail(FehlerNr::UngueltigerAufruf, std::string("Cannot create the server's wake-up pipe: ") + std::strerror(errno));
}

ModbusServer::~ModbusServer() {
    for (int fd : listenFds_) close(fd);
    close(wake_[0]);
    close(wake_[1]);
}

ModbusServer::Registers ModbusServer::view() { return Registers{registers_.data(), base_}; }

int ModbusServer::listen(const std::string& host, int port) {
    const std::string what = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    if (!listenFds_.empty()) failListen(what, "the server listens already");
    if (port < 0 || port > 65535) failListen(what, "the port is not in 0..65535");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found); rc != 0)
        failListen(what, gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
    const bool several = found && found->ai_next;

    int bound = port;  // with port 0, the first address bound chooses it for the others
    std::string why = "no address";
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd == -1) {
            why = std::strerror(errno);
            continue;
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The IPv4 addresses of the same name get sockets of their own.
        if (ai->ai_family == AF_INET6 && several) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_storage addr{};
        std::memcpy(&addr, ai->ai_addr, std::min<std::size_t>(ai->ai_addrlen, sizeof addr));
        setPort(reinterpret_cast<sockaddr*>(&addr), bound);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), ai->ai_addrlen) == -1 || ::listen(fd, SOMAXCONN) == -1) {
            why = std::strerror(errno);  // a duplicate of an address already bound, or a family the host lacks
            close(fd);
            continue;
        }
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (bound == 0) bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port)
                                                           : ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
        listenFds_.push_back(fd);
        addresses_.push_back(addressText(addr));
    }
    if (listenFds_.empty()) failListen(what, why);
    return bound;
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

void ModbusServer::handle(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    const frame::Request r = frame::decode(data, size, unitId, map_);
    std::lock_guard lock(mu_);
    if (r.disposition == frame::Disposition::Ignore) {
        ++stats_.ignored;
        return;
    }
    if (const int code = refuseWith.load(); code != 0) {
        ++stats_.refused;
        frame::refuse(r, static_cast<std::uint8_t>(code), out);
        return;
    }
    if (r.disposition == frame::Disposition::Refuse) {
        ++stats_.refused;
        frame::refuse(r, r.exception, out);
        return;
    }
    if (beforeRequest) guarded("before a request", [&] { beforeRequest(view()); });
    // Counted before the answer goes out, so a client that has its answer sees the count.
    if (r.function == frame::fc::kReadHolding) ++stats_.reads;
    if (r.writes()) ++stats_.writes;
    frame::carryOut(r, registers_.data(), base_, out);
    if (r.writes() && afterWrite) guarded("after a write", [&] { afterWrite(view(), r.writeAddress, r.writeCount); });
}

struct ModbusServer::Connection {
    int fd = -1;
    Clock::time_point opened;
    Clock::time_point lastRequest;
    bool requested = false;  // has completed a request
    std::optional<Clock::time_point> heldUntil;  // the first buffered request is answered late, at this time
    std::array<std::uint8_t, kInputBytes> in{};
    std::size_t inLength = 0;
    std::vector<std::uint8_t> out;
    std::size_t outSent = 0;

    std::size_t unsent() const { return out.size() - outSent; }
    // A connection that never completed a request gives way before any that did.
    bool idlerThan(const Connection& o) const {
        if (requested != o.requested) return !requested;
        return (requested ? lastRequest : opened) < (o.requested ? o.lastRequest : o.opened);
    }
};

// The state of one run(): the connections and the limits it was started with.
struct ModbusServer::Loop {
    ModbusServer& s;
    const ServerLimits limits;
    std::vector<std::unique_ptr<Connection>> connections;
    std::size_t live = 0;
    int spare = -1;  // a descriptor given up to take and close a connection when none is left

    explicit Loop(ModbusServer& server) : s(server), limits(server.limits) {
        if (limits.maxConnections < 1 || limits.firstRequest.count() < 0 || limits.idle.count() < 0)
            fail(FehlerNr::UngueltigerAufruf, "The Modbus server's limits are not valid");
        spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~Loop() {
        for (auto& c : connections)
            if (c->fd >= 0) close(c->fd);
        if (spare >= 0) close(spare);
    }

    void drop(Connection& c, bool byServer) {
        if (c.fd < 0) return;
        if (byServer) {  // counted first, so a client that sees its connection closed sees the count
            std::lock_guard lock(s.mu_);
            ++s.stats_.dropped;
        }
        close(c.fd);
        c.fd = -1;
        --live;
    }

    Clock::time_point deadline(const Connection& c) const {
        if (c.requested) return c.lastRequest + limits.idle;
        return c.opened + std::min(limits.firstRequest, limits.idle);
    }

    short events(const Connection& c) const {
        short e = 0;
        if (c.inLength < c.in.size() && c.unsent() <= kOutputBytes) e |= POLLIN;
        if (c.unsent() > 0) e |= POLLOUT;
        return e;
    }

    // Answers the complete frames buffered, in order, until one has to wait: at the output limit,
    // for its late answer, or for more bytes. False on a broken frame; `progress` when any was answered.
    bool serve(Connection& c, Clock::time_point now, bool& progress) {
        std::size_t used = 0;
        bool intact = true;
        while (c.unsent() <= kOutputBytes) {
            const frame::Boundary b = frame::boundary(c.in.data() + used, c.inLength - used);
            if (b.cut == frame::Cut::Malformed) {
                intact = false;
                break;
            }
            if (b.cut == frame::Cut::Incomplete) break;
            if (!c.heldUntil) {  // first sight of this request
                c.lastRequest = now;
                c.requested = true;
                if (const int d = s.replyDelayMs.load(); d > 0) {
                    c.heldUntil = now + std::chrono::milliseconds(d);
                    break;
                }
            } else if (now < *c.heldUntil) {
                break;
            }
            c.heldUntil.reset();
            s.handle(c.in.data() + used, b.size, c.out);
            used += b.size;
        }
        std::memmove(c.in.data(), c.in.data() + used, c.inLength - used);
        c.inLength -= used;
        progress = used > 0;
        return intact;
    }

    void flush(Connection& c) {
        while (c.unsent() > 0) {
            const ssize_t n = send(c.fd, c.out.data() + c.outSent, c.unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.outSent += static_cast<std::size_t>(n);
            } else if (n == -1 && errno == EINTR) {
                continue;
            } else if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop(c, false);  // the client is gone
                return;
            }
        }
        if (c.outSent == c.out.size()) {
            c.out.clear();
            c.outSent = 0;
        } else if (c.outSent > kOutputBytes) {
            c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outSent));
            c.outSent = 0;
        }
    }

    // What came before a broken frame is still answered; then the connection is closed. Requests
    // stopped at the output limit go on as soon as the socket has taken the answers: the client
    // may have sent everything already, so no more input would wake them.
    void pump(Connection& c, Clock::time_point now) {
        for (;;) {
            bool progress = false;
            const bool intact = serve(c, now, progress);
            flush(c);
            if (!intact) return drop(c, true);
            if (c.fd < 0 || !progress || c.unsent() > kOutputBytes) return;
        }
    }

    void receive(Connection& c, short revents, Clock::time_point now) {
        if (c.inLength == c.in.size()) {  // full and waiting: only a hang-up matters
            if (revents & (POLLHUP | POLLERR)) drop(c, false);
            return;
        }
        const ssize_t n = recv(c.fd, c.in.data() + c.inLength, c.in.size() - c.inLength, MSG_DONTWAIT);
        if (n == 0) return drop(c, false);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) drop(c, false);
            return;
        }
        c.inLength += static_cast<std::size_t>(n);
        pump(c, now);
    }

    bool evictIdlest() {
        Connection* idlest = nullptr;
        for (auto& c : connections)
            if (c->fd >= 0 && (!idlest || c->idlerThan(*idlest))) idlest = c.get();
        if (!idlest) return false;
        drop(*idlest, true);
        return true;
    }

    void accept(int listening, Clock::time_point now) {
        for (int k = 0; k < kAcceptsPerTurn; ++k) {
            const int fd = accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd == -1) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the longest idle connection gives way; with none to
                    // give, the waiting connection is taken and closed, so the listening socket
                    // does not stay readable and the loop does not spin.
                    if (evictIdlest()) continue;
                    if (spare >= 0) {
                        close(spare);
                        const int refused = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                        if (refused >= 0) close(refused);
                        spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
                    }
                }
                return;  // nothing more waiting (or nothing to be done about it now)
            }
            if (live >= static_cast<std::size_t>(limits.maxConnections)) evictIdlest();
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->opened = now;
            connections.push_back(std::move(c));
            ++live;
            std::lock_guard lock(s.mu_);
            ++s.stats_.clients;
        }
    }
};

void ModbusServer::run() {
    if (listenFds_.empty()) fail(FehlerNr::UngueltigerAufruf, "The Modbus server does not listen");
    Loop loop(*this);
    std::vector<pollfd> fds;
    auto nextTimer = Clock::now() + timerPeriod;
    for (;;) {
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        for (int l : listenFds_) fds.push_back({l, POLLIN, 0});
        const std::size_t first = fds.size();
        const std::size_t polled = loop.connections.size();
        auto before = Clock::now();
        auto due = before + std::chrono::seconds(1);
        if (onTimer) due = std::min(due, nextTimer);
        for (const auto& c : loop.connections) {
            fds.push_back({c->fd, loop.events(*c), 0});
            due = std::min(due, loop.deadline(*c));
            if (c->heldUntil && c->unsent() <= kOutputBytes) due = std::min(due, *c->heldUntil);  // else POLLOUT wakes
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - before).count();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<decltype(wait)>(0, wait)));
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "plc server: poll: %s\n", std::strerror(errno));
            break;
        }
        const auto now = Clock::now();
        if (onTimer && now >= nextTimer) {
            {
                std::lock_guard lock(mu_);
                guarded("timer", [&] { onTimer(view()); });
            }
            nextTimer += timerPeriod;
            if (nextTimer < now) nextTimer = now + timerPeriod;  // fell behind: no burst
        }
        if (ready > 0 && fds[0].revents) break;
        for (std::size_t i = 0; ready > 0 && i < polled; ++i) {
            Connection& c = *loop.connections[i];
            const short re = fds[first + i].revents;
            if (c.fd >= 0 && (re & (POLLIN | POLLHUP | POLLERR))) loop.receive(c, re, now);
            if (c.fd >= 0 && (re & POLLOUT)) loop.pump(c, now);  // room again: buffered requests may go on
        }
        for (auto& c : loop.connections) {
            if (c->fd >= 0 && c->heldUntil && *c->heldUntil <= now && c->unsent() <= kOutputBytes) loop.pump(*c, now);
            if (c->fd >= 0 && now >= loop.deadline(*c)) loop.drop(*c, true);
        }
        for (std::size_t k = 0; ready > 0 && k < listenFds_.size(); ++k)
            if (fds[1 + k].revents & POLLIN) loop.accept(listenFds_[k], now);
        std::erase_if(loop.connections, [](const auto& c) { return c->fd < 0; });
        std::lock_guard lock(mu_);
        stats_.open = loop.live;
    }
    for (int fd : listenFds_) close(fd);
    listenFds_.clear();
    {
        std::lock_guard lock(mu_);
        stats_.open = 0;
    }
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
