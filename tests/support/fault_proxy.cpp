#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace tavoline::test {

namespace {
// Reads exactly n bytes; false when the peer left or the proxy stops.
bool readFull(int fd, std::uint8_t* p, std::size_t n, const std::atomic<bool>& stop) {
    std::size_t got = 0;
    while (got < n) {
        pollfd q{fd, POLLIN, 0};
        if (stop) return false;
        const int r = ::poll(&q, 1, 50);
        if (r == 0) continue;
        if (r < 0) return false;
        const ssize_t k = ::recv(fd, p + got, n - got, 0);
        if (k <= 0) return false;
        got += static_cast<std::size_t>(k);
    }
    return true;
}

bool writeFull(int fd, const std::vector<std::uint8_t>& b) {
    std::size_t sent = 0;
    while (sent < b.size()) {
        const ssize_t k = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) return false;
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

// One Modbus TCP frame: the 7-byte header, then length - 1 bytes.
bool readFrame(int fd, std::vector<std::uint8_t>& f, const std::atomic<bool>& stop) {
    f.assign(7, 0);
    if (!readFull(fd, f.data(), 7, stop)) return false;
    const std::size_t len = (static_cast<std::size_t>(f[4]) << 8) | f[5];
    if (len < 1 || len > 260) return false;
    f.resize(6 + len);
    return readFull(fd, f.data() + 7, len - 1, stop);
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}
}  // namespace

FaultProxy::FaultProxy(int upstreamPort, int delayMs) : upstream_(upstreamPort), delayMs_(delayMs) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0)
        throw std::runtime_error("proxy: cannot listen");
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
    stop_ = true;
    acceptor_.join();
    ::close(listen_);
    std::lock_guard lock(mu_);
    for (auto& t : threads_) t.join();
}

void FaultProxy::arm(Fault f, int n) {
    writes_ = 0;
    target_ = n;
    fault_ = f;
}

void FaultProxy::acceptLoop() {
    while (!stop_) {
        pollfd q{listen_, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mu_);
        threads_.emplace_back([this, c] { serve(c); });
    }
}

void FaultProxy::serve(int client) {
    const int up = connectTo(upstream_);
    std::vector<std::uint8_t> q, a;
    while (up >= 0 && readFrame(client, q, stop_)) {
        const std::uint8_t fc = q[7];
        Fault f = Fault::None;
        if (fc == 6 || fc == 16 || fc == 22) {
            const int n = ++writes_;
            if (n == target_) f = fault_.load();
        }
        if (f == Fault::Drop) continue;  // never passed on, never answered
        if (f == Fault::Refuse) {
            std::vector<std::uint8_t> e(q.begin(), q.begin() + 7);
            e[4] = 0;
            e[5] = 3;
            e.push_back(static_cast<std::uint8_t>(fc | 0x80));
            e.push_back(4);  // server device failure
            if (!writeFull(client, e)) break;
            continue;
        }
        if (!writeFull(up, q) || !readFrame(up, a, stop_)) break;
        if (f == Fault::Cut) break;  // carried out, the answer never comes
        if (f == Fault::Delay) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        if (const int ms = slow_.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (!writeFull(client, a)) break;
    }
    if (up >= 0) ::close(up);
    ::close(client);
}

}  // namespace tavoline::test
