// The Modbus server under hostile clients. Each row of the table is one kind of abuse, run while a
// well-behaved libmodbus client polls: its reads must all succeed (with a timeout of 1 s) and the
// server's descriptors stay bounded. The latency figures are printed, not asserted. Then the rules
// behind it one by one: timeouts, the connection limit, a late answer that holds up only its own
// connection, and the addresses the server listens on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <regex>
#include <thread>

#include "modbus/modbus_support.h"
#include "modbus/modbus_server.h"

namespace tavoline::test {
namespace {

using namespace std::chrono_literals;
using platform::modbus::ModbusServer;
using platform::modbus::RegisterMap;
using platform::modbus::ServerLimits;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

Bytes frameOf(std::uint8_t unit, const Bytes& pdu, std::uint16_t protocol = 0, int length = -1, std::uint8_t transaction = 0x2A) {
    const int len = length >= 0 ? length : static_cast<int>(pdu.size()) + 1;
    Bytes f = {0x00, transaction, static_cast<std::uint8_t>(protocol >> 8), static_cast<std::uint8_t>(protocol),
               static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len), unit};
    for (std::uint8_t b : pdu) f.push_back(b);  // not insert(): GCC 12 at -O3 misreports it (-Wstringop-overread)
    return f;
}
const Bytes kRead = frameOf(1, {3, 0, 0, 0, 1});

// A raw TCP client of 127.0.0.1 (or another address). Counted in `held` from before its socket
// exists until after it is closed, so the test never takes one of its own descriptors for the server's.
class Sock {
public:
    explicit Sock(int port, std::atomic<int>* held = nullptr, const char* host = "127.0.0.1") : held_(held) {
        if (held_) ++*held_;
        sockaddr_storage a{};
        socklen_t len = 0;
        if (std::string(host).find(':') != std::string::npos) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET6, host, &v6.sin6_addr);
            len = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(a);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, host, &v4.sin_addr);
            len = sizeof v4;
        }
        fd_ = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) {
            close(fd_);
            fd_ = -1;
        }
        const int one = 1;
        if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Sock() {
        if (fd_ >= 0) close(fd_);
        if (held_) --*held_;
    }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(const Bytes& b) {
        std::size_t done = 0;
        while (fd_ >= 0 && done < b.size()) {
            const ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }
    // What arrives until `want` bytes are in, the peer closes, or `wait` passes.
    struct Got {
        Bytes bytes;
        bool closed = false;
    };
    Got receive(std::chrono::milliseconds wait, std::size_t want = 1) {
        Got g;
        const auto end = Clock::now() + wait;
        while (fd_ >= 0 && g.bytes.size() < want) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<decltype(left)>(0, left))) <= 0) {
                if (left <= 0) break;
                continue;
            }
            std::uint8_t buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                g.closed = true;
                break;
            }
            g.bytes.insert(g.bytes.end(), buf, buf + n);
        }
        return g;
    }
    // Sends what the socket takes without waiting, from `b` at `offset`; false when the peer is gone.
    bool sendSome(const Bytes& b, std::size_t& offset) {
        const ssize_t n = ::send(fd_, b.data() + offset, b.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) offset += static_cast<std::size_t>(n);
        return n > 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // A read of one register answered within the (generous) wait.
    bool readsOne(std::chrono::milliseconds wait = 5000ms) {
        if (!send(kRead)) return false;
        const Got g = receive(wait, 11);
        return g.bytes.size() == 11 && g.bytes[7] == 3;
    }
    bool closedByPeer(std::chrono::milliseconds wait = 10000ms) { return receive(wait, SIZE_MAX).closed; }

private:
    std::atomic<int>* held_;
    int fd_ = -1;
};

struct TestServer {
    ModbusServer server{RegisterMap::standard()};
    int port = 0;
    std::thread thread;
    explicit TestServer(ServerLimits limits = {}) {
        server.limits = limits;
        port = server.listen("127.0.0.1", 0);
        thread = std::thread([this] { server.run(); });
    }
    ~TestServer() {
        server.stop();
        thread.join();
    }
};

// ---------------------------------------------------------------------------------------------
// The table of hostile clients.

struct Row {
    int port = 0;
    std::atomic<bool> over{false};
    std::atomic<int> held{0};  // descriptors the hostile clients hold
    std::mutex mu;
    std::vector<std::string> problems;
    void problem(const std::string& p) {
        std::lock_guard lock(mu);
        if (problems.size() < 5) problems.push_back(p);
    }
    // Sleeps in small steps so a row ends on time.
    void pause(std::chrono::milliseconds d) {
        const auto end = Clock::now() + d;
        while (!over && Clock::now() < end) std::this_thread::sleep_for(std::min<Clock::duration>(20ms, end - Clock::now()));
    }
};

struct Hostile {
    const char* name;
    int clients;                      // threads running `act` at once
    std::function<void(Row&)> act;    // until row.over
    std::function<void(TestServer&)> after = {};
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// Connections the server must close for a broken header: one after the other, each frame in turn.
void expectClosed(Row& row, const std::vector<Bytes>& frames, const char* what) {
    for (std::size_t i = 0; !row.over; i = (i + 1) % frames.size()) {
        Sock s(row.port, &row.held);
        if (!s.ok()) return row.problem("no connection");
        s.send(frames[i]);
        if (!s.closedByPeer()) return row.problem(std::string(what) + " left the connection open");
        row.pause(5ms);  // each closed connection keeps a port of the host for a while: no storm of them
    }
}

const Hostile kHostile[] = {
    {"byte_dribbling", 4,
     [](Row& row) {  // a byte every 0.4 s of a valid read
         Sock s(row.port, &row.held);
         for (std::size_t i = 0; !row.over; i = (i + 1) % kRead.size()) {
             s.send(Bytes{kRead[i]});
             row.pause(400ms);
         }
     }},
    {"idle_connections", 1,
     [](Row& row) {
         std::vector<std::unique_ptr<Sock>> idle;
         for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Sock>(row.port, &row.held));
         row.pause(60s);
     }},
    {"two_thousand_connections", 1,
     [](Row& row) {
         std::vector<std::unique_ptr<Sock>> many;
         // The test holds them all: fewer where this process may not have that many descriptors.
         const long limit = platform::modbus::raiseDescriptorLimit();
         const int n = limit < 0 ? 2000 : static_cast<int>(std::min(2000L, limit - 512));
         if (n < 2000) std::printf("only %d connections: this process may have %ld descriptors\n", n, limit);
         for (int i = 0; i < n && !row.over; ++i) {
             many.push_back(std::make_unique<Sock>(row.port, &row.held));
             if (!many.back()->ok()) return row.problem("connection " + std::to_string(i) + " not made");
         }
         // A new well-behaved client is served while they are all open.
         Sock fresh(row.port, &row.held);
         if (!fresh.readsOne()) row.problem("a new client was not served among 2000 connections");
         row.pause(60s);
     }},
    {"function_code_0_flood", 2,
     [](Row& row) {
         Sock s(row.port, &row.held);
         Bytes burst;
         for (int i = 0; i < 64; ++i) {
             const Bytes f = frameOf(1, {0x00});
             burst.insert(burst.end(), f.begin(), f.end());
         }
         std::size_t answers = 0, sent = 0;
         while (!row.over) {
             if (sent == burst.size()) sent = 0;
             if (!s.sendSome(burst, sent)) return row.problem("the flooding client was closed");
             const Sock::Got g = s.receive(1ms, SIZE_MAX);  // takes its answers off, as fast as they come
             if (answers == 0 && g.bytes.size() >= 9 && (g.bytes[7] != 0x80 || g.bytes[8] != 1))
                 row.problem("function 0 not refused as an illegal function");
             answers += g.bytes.size() / 9;
             if (g.closed) return row.problem("the flooding client was closed");
         }
         if (answers == 0) row.problem("no answer to the flood");
     }},
    {"client_that_does_not_read", 1,
     [](Row& row) {  // the answers pile up at the server until the row ends; then they must all come, whole
         Sock s(row.port, &row.held);
         const Bytes read125 = frameOf(1, {3, 0, 0, 0, 125});
         Bytes requests;
         for (int i = 0; i < 20000; ++i) requests.insert(requests.end(), read125.begin(), read125.end());
         std::size_t sent = 0;
         while (!row.over && sent < requests.size()) {
             if (!s.sendSome(requests, sent)) return row.problem("closed while sending");
             row.pause(1ms);
         }
         row.pause(60s);
         Bytes answers;
         const auto guard = Clock::now() + 30s;
         while (answers.size() < 20000u * 259 && Clock::now() < guard) {
             if (sent < requests.size() && !s.sendSome(requests, sent)) return row.problem("closed while sending");
             const Sock::Got g = s.receive(10ms, SIZE_MAX);
             answers.insert(answers.end(), g.bytes.begin(), g.bytes.end());
             if (g.closed) break;
         }
         if (answers.size() != 20000u * 259) return row.problem("answers: " + std::to_string(answers.size()) + " bytes");
         for (std::size_t at = 0; at < answers.size(); at += 259)
             if (answers[at + 5] != 253 || answers[at + 7] != 3 || answers[at + 8] != 250)
                 return row.problem("a broken answer at byte " + std::to_string(at));
     }},
    {"bad_length_fields", 2,
     [](Row& row) {
         std::vector<Bytes> frames;
         for (int len : {0, 1, 255, 0xFFFF}) frames.push_back(frameOf(1, {3, 0, 0, 0, 1}, 0, len));
         expectClosed(row, frames, "a bad length");
     }},
    {"wrong_protocol_id", 2, [](Row& row) { expectClosed(row, {frameOf(1, {3, 0, 0, 0, 1}, 1)}, "protocol id 1"); }},
    {"wrong_unit_id", 2,
     [](Row& row) {
         Sock s(row.port, &row.held);
         while (!row.over) {
             s.send(frameOf(7, {3, 0, 0, 0, 1}));
             const Sock::Got g = s.receive(200ms);
             if (!g.bytes.empty() || g.closed) return row.problem("unit 7 got an answer or was closed");
         }
     }},
    {"frames_of_260_bytes", 2,
     [](Row& row) {  // the longest frame the protocol allows: answered, the connection stays
         Sock s(row.port, &row.held);
         Bytes write123 = {16, 0, 0, 0, 123, 246};
         write123.resize(252, 0);
         write123.push_back(0);  // a byte more than the function implies
         Bytes zero(253, 0);
         while (!row.over) {
             for (const Bytes& pdu : {write123, zero}) {
                 const Bytes f = frameOf(1, pdu);
                 if (f.size() != 260) return row.problem("not 260 bytes");
                 s.send(f);
                 const Sock::Got g = s.receive(5000ms, 9);
                 if (g.bytes.size() != 9 || g.bytes[7] != (pdu[0] | 0x80)) return row.problem("a 260-byte frame not refused");
             }
         }
     }},
    {"frames_of_261_bytes_and_more", 2,
     [](Row& row) {
         expectClosed(row, {frameOf(1, Bytes(254, 0)), frameOf(1, Bytes(299, 0))}, "a frame of more than 260 bytes");
     }},
    {"broadcast_writes", 1,
     [](Row& row) {
         Sock s(row.port, &row.held);
         for (std::uint8_t v = 1; !row.over; v = static_cast<std::uint8_t>(v % 200 + 1)) {
             s.send(frameOf(0, {6, 0, 236, 0, v}));
             const Sock::Got g = s.receive(100ms);
             if (!g.bytes.empty() || g.closed) return row.problem("a broadcast got an answer");
         }
     },
     [](TestServer& t) { EXPECT_NE(t.server.get(236), 0) << "the broadcast writes were carried out"; }},
};

class HostileClients : public ::testing::TestWithParam<Hostile> {
protected:
    static void SetUpTestSuite() { platform::modbus::raiseDescriptorLimit(); }
};

TEST_P(HostileClients, AWellBehavedClientKeepsItsReadsAndTheServerItsDescriptors) {
    const Hostile& h = GetParam();
    TestServer t;  // the default limits
    modbus_t* good = modbus_new_tcp("127.0.0.1", t.port);
    modbus_set_response_timeout(good, 1, 0);
    ASSERT_EQ(modbus_connect(good), 0);
    std::uint16_t regs[125];
    ASSERT_EQ(modbus_read_registers(good, 0, 125, regs), 125);
    const int base = openDescriptors();  // the server and the good client with its connection

    Row row;
    row.port = t.port;
    std::vector<std::thread> clients;
    for (int i = 0; i < h.clients; ++i) clients.emplace_back([&] { h.act(row); });

    std::vector<double> latencies;
    int failures = 0, serverFds = 0;
    std::uint64_t openMax = 0;
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        if (modbus_read_registers(good, 0, 125, regs) == 125)
            latencies.push_back(ms(Clock::now() - start));
        else
            ++failures;
        serverFds = std::max(serverFds, openDescriptors() - row.held - base);
        openMax = std::max(openMax, t.server.stats().open);
        std::this_thread::sleep_for(10ms);
    }
    row.over = true;
    for (auto& c : clients) c.join();
    modbus_close(good);
    modbus_free(good);

    EXPECT_EQ(failures, 0) << "reads of the good client that failed";
    ASSERT_FALSE(latencies.empty());
    for (const std::string& p : row.problems) ADD_FAILURE() << p;
    EXPECT_LE(serverFds, t.server.limits.maxConnections);
    EXPECT_LE(openMax, static_cast<std::uint64_t>(t.server.limits.maxConnections));
    if (h.after) h.after(t);
    std::sort(latencies.begin(), latencies.end());
    const auto s = t.server.stats();
    std::printf("[ figure   ] %-30s good reads %3zu, latency median %.2f ms, max %.2f ms; server descriptors beyond "
                "the idle server +%d (connections at most %llu of %d), closed by the server %llu\n",
                h.name, latencies.size(), latencies[latencies.size() / 2], latencies.back(), serverFds,
                static_cast<unsigned long long>(openMax), t.server.limits.maxConnections,
                static_cast<unsigned long long>(s.dropped));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileClients, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// The rules one by one.

TEST(ServerTimeouts, ConnectionsWithoutACompleteRequestAndIdleOnesAreClosedPollingOnesNot) {
    ServerLimits limits;
    limits.firstRequest = 300ms;
    limits.idle = 1000ms;
    TestServer t(limits);
    const struct {
        const char* what;
        std::function<void(Sock&)> act;  // from the connection on
        bool closed;
        std::chrono::milliseconds notBefore;
    } cases[] = {
        {"silent", [](Sock&) {}, true, 300ms},
        {"a byte every 100 ms, never a whole frame",
         [](Sock& s) {
             for (int i = 0; i < 6; ++i) {
                 s.send(Bytes{kRead[static_cast<std::size_t>(i)]});
                 std::this_thread::sleep_for(100ms);
             }
         },
         true, 300ms},
        {"one read, then quiet", [](Sock& s) { EXPECT_TRUE(s.readsOne()); }, true, 1000ms},
        {"a read every 50 ms for 2.5 s",
         [](Sock& s) {
             for (int i = 0; i < 50; ++i) {
                 EXPECT_TRUE(s.readsOne()) << "read " << i;
                 std::this_thread::sleep_for(50ms);
             }
         },
         false, 0ms},
    };
    // The cases run side by side; the server's clock starts at its accept, which may be a little
    // before the client's connect returns.
    std::vector<std::thread> running;
    for (const auto& c : cases) {
        running.emplace_back([&t, &c] {
            Sock s(t.port);
            const auto start = Clock::now();
            c.act(s);
            if (c.closed) {
                EXPECT_TRUE(s.closedByPeer()) << c.what;
                EXPECT_GE(Clock::now() - start, c.notBefore - 50ms) << c.what;
            } else {
                EXPECT_TRUE(s.readsOne()) << c.what;
            }
        });
    }
    for (auto& r : running) r.join();
}

TEST(ServerFrames, SeveralInOneReadInOrderOneInPiecesWhenCompleteAndABrokenOneEndsTheConnection) {
    TestServer t;
    Sock s(t.port);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Bytes three = cat({frameOf(1, {3, 0, 236, 0, 1}, 0, -1, 1), frameOf(1, {6, 0, 236, 0x12, 0x34}, 0, -1, 2),
                             frameOf(1, {3, 0, 236, 0, 1}, 0, -1, 3)});
    ASSERT_TRUE(s.send(three));
    const Bytes answers = s.receive(5000ms, 11 + 12 + 11).bytes;
    ASSERT_EQ(answers.size(), 34u);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[9] << 8 | answers[10], 0) << "read before the write";
    EXPECT_EQ(answers[11 + 1], 2);
    EXPECT_EQ(answers[23 + 1], 3);
    EXPECT_EQ(answers[23 + 9] << 8 | answers[23 + 10], 0x1234) << "read after the write";

    const Bytes read = frameOf(1, {3, 0, 0, 0, 1});
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_TRUE(s.send(Bytes{read[i]}));
        if (i + 1 < read.size()) EXPECT_TRUE(s.receive(20ms).bytes.empty()) << "answered after " << i + 1 << " bytes";
    }
    EXPECT_EQ(s.receive(5000ms, 11).bytes.size(), 11u);

    ASSERT_TRUE(s.send(cat({read, frameOf(1, {3, 0, 0, 0, 1}, 0, 300)})));
    const Sock::Got last = s.receive(10000ms, SIZE_MAX);
    EXPECT_EQ(last.bytes.size(), 11u) << "the read before the broken frame is answered";
    EXPECT_TRUE(last.closed);
    EXPECT_EQ(t.server.stats().dropped, 1u);
}

TEST(ServerLimit, TheConnectionIdleLongestGivesWayNeverANewlyServedOne) {
    ServerLimits limits;
    limits.maxConnections = 3;
    TestServer t(limits);
    auto accepted = [&](std::uint64_t n) { return eventually([&] { return t.server.stats().clients >= n; }); };

    Sock a(t.port), b(t.port);
    ASSERT_TRUE(a.readsOne());
    ASSERT_TRUE(b.readsOne());
    Sock silent(t.port);
    ASSERT_TRUE(accepted(3));
    Sock c(t.port);  // the silent one has never made a request: it goes first
    EXPECT_TRUE(silent.closedByPeer());
    ASSERT_TRUE(c.readsOne());
    ASSERT_TRUE(a.readsOne());  // now b is the one idle longest
    Sock d(t.port);
    EXPECT_TRUE(b.closedByPeer());
    EXPECT_TRUE(d.readsOne());
    EXPECT_TRUE(a.readsOne());
    EXPECT_TRUE(c.readsOne());
    EXPECT_EQ(t.server.stats().dropped, 2u);
    EXPECT_EQ(t.server.stats().open, 3u);
}

TEST(ServerDelay, ALateAnswerHoldsUpOnlyItsOwnConnection) {
    TestServer t;
    t.server.replyDelayMs = 3000;
    Sock slow(t.port), other(t.port);
    ASSERT_TRUE(slow.send(kRead));
    // The other connection's broken header is dealt with at once, while the slow answer waits.
    ASSERT_TRUE(other.send(frameOf(1, {3, 0, 0, 0, 1}, 7)));
    EXPECT_TRUE(other.closedByPeer());
    EXPECT_TRUE(slow.receive(0ms).bytes.empty()) << "the late answer came before the other connection was served";
    EXPECT_EQ(slow.receive(10000ms, 11).bytes.size(), 11u);
}

TEST(ServerMaskWrite, TheResultIsTheCurrentValueAndedOredWithTheOrMaskOutsideTheAndMask) {
    TestServer t;
    t.server.set(26, 0x12);
    Client plc(t.port);
    ASSERT_NE(modbus_mask_write_register(plc.ctx, 26, 0xF2, 0x25), -1) << modbus_strerror(errno);
    EXPECT_EQ(t.server.get(26), 0x17);
    EXPECT_EQ(t.server.stats().writes, 1u);
}

// ---------------------------------------------------------------------------------------------
// Where the server listens.

TEST(ListenAddress, HostAndPortFromTheOption) {
    const struct {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    } cases[] = {
        {"localhost:1502", "localhost", 1502},
        {"127.0.0.1:0", "127.0.0.1", 0},
        {"[::1]:1502", "::1", 1502},
        {"[::]:65535", "::", 65535},
        {"plc.example:502", "plc.example", 502},
        {"1502", nullptr, 0},
        {":1502", nullptr, 0},
        {"localhost:", nullptr, 0},
        {"localhost:65536", nullptr, 0},
        {"localhost:-1", nullptr, 0},
        {"localhost:15x", nullptr, 0},
        {"::1:1502", nullptr, 0},
        {"[::1]1502", nullptr, 0},
        {"[::1]", nullptr, 0},
        {"[]:1502", nullptr, 0},
    };
    for (const auto& c : cases) {
        if (c.host) {
            const auto a = platform::modbus::parseListenAddress(c.text);
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        } else {
            EXPECT_THROW(platform::modbus::parseListenAddress(c.text), Failure) << c.text;
        }
    }
}

bool ipv6Loopback() {
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) close(s);
    return ok;
}

TEST(ServerListen, BindsWhatTheHostResolvesToAndTellsTheAddressItBound) {
    const struct {
        const char* host;
        const char* expected;  // an address bound, its port left out
        bool v6;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", false},
        {"localhost", "127.0.0.1", false},
        {"::1", "[::1]", true},
    };
    for (const auto& c : cases) {
        if (c.v6 && !ipv6Loopback()) {
            std::printf("no IPv6 loopback here: %s left out\n", c.host);
            continue;
        }
        ModbusServer server(RegisterMap::standard());
        const int port = server.listen(c.host, 0);
        ASSERT_GT(port, 0) << c.host;
        const std::string want = std::string(c.expected) + ":" + std::to_string(port);
        EXPECT_NE(std::find(server.addresses().begin(), server.addresses().end(), want), server.addresses().end())
            << c.host << ": " << (server.addresses().empty() ? "nothing" : server.addresses().front());
        std::thread run([&] { server.run(); });
        for (const std::string& a : server.addresses()) {  // every address bound is served
            const std::string host = a.front() == '[' ? a.substr(1, a.find(']') - 1) : a.substr(0, a.rfind(':'));
            Sock s(port, nullptr, host.c_str());
            EXPECT_TRUE(s.readsOne()) << a;
        }
        server.stop();
        run.join();
    }
    ModbusServer server(RegisterMap::standard());
    try {
        server.listen("192.0.2.1", 0);  // a documentation address, on no interface of this host
        ADD_FAILURE() << "listened on an address of no interface";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find("Cannot listen on 192.0.2.1:0: "), std::string::npos) << f.description();
    }
}

// `tavoline plcsim --listen ...`: its first line of output and its exit status.
struct PlcsimRun {
    std::string out;
    int status = -1;
};
PlcsimRun runPlcsim(const std::string& project, const std::vector<std::string>& options,
                    const std::function<void(const std::string&)>& whileUp) {
    std::vector<std::string> args = {TAVOLINE_CLI, "plcsim", "--project", project, "--counters", "off"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(TAVOLINE_CLI, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    PlcsimRun r;
    const auto deadline = Clock::now() + 20s;
    int status = 0;
    while (r.out.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    r.out = r.out.substr(0, r.out.find('\n'));
    if (r.out.rfind("listening on ", 0) == 0) {
        whileUp(r.out);
        kill(pid, SIGTERM);
    } else {  // it ends by itself; the kill only guards against a hang
        while (waitpid(pid, &status, WNOHANG) != pid && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(PlcsimListen, ResolvesTheHostAndPrintsTheAddressItReallyBound) {
    FastProject project;
    const struct {
        const char* listen;
        const char* pattern;  // the first line; when listening, group 1 the address and 2 the port
        bool v6;
        int status;
    } cases[] = {
        {"localhost:0", R"(listening on (127\.0\.0\.1|\[::1\]):(\d+))", false, 0},
        {"127.0.0.1:0", R"(listening on (127\.0\.0\.1):(\d+))", false, 0},
        {"[::1]:0", R"(listening on (\[::1\]):(\d+))", true, 0},
        {"::1:0", R"(tavoline plcsim: --listen '::1:0' needs brackets around an IPv6 address: \[ADDRESS\]:PORT)", false, 2},
        {"localhost:99999", R"(tavoline plcsim: --listen 'localhost:99999' has no valid port \(0\.\.65535\))", false, 2},
    };
    for (const auto& c : cases) {
        if (c.v6 && !ipv6Loopback()) continue;
        bool served = false;
        const PlcsimRun r = runPlcsim(project.path(), {"--listen", c.listen}, [&](const std::string& line) {
            std::smatch m;
            if (!std::regex_match(line, m, std::regex(c.pattern))) return;
            const std::string host = m[1].str() == "[::1]" ? "::1" : m[1].str();
            Sock s(std::stoi(m[2]), nullptr, host.c_str());
            served = s.readsOne();
        });
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.pattern))) << c.listen << ": " << r.out;
        EXPECT_EQ(r.status, c.status) << c.listen << ": " << r.out;
        if (c.status == 0) EXPECT_TRUE(served) << c.listen;
    }
}

TEST(PlcsimOptions, TheProjectsUnitTheTimeoutsAndTheLimitReachTheServer) {
    FastProject project;  // unit 1
    const PlcsimRun r = runPlcsim(project.path(),
                                  {"--listen", "127.0.0.1:0", "--first-request-timeout", "0.3", "--idle-timeout", "30",
                                   "--max-connections", "2"},
                                  [&](const std::string& line) {
                                      const int port = std::stoi(line.substr(line.rfind(':') + 1));
                                      Sock silent(port);
                                      EXPECT_TRUE(silent.closedByPeer()) << "the first-request timeout";
                                      Sock a(port), b(port);
                                      ASSERT_TRUE(a.send(frameOf(1, {3, 0, 0, 0, 1})));
                                      EXPECT_EQ(a.receive(5000ms, 11).bytes.size(), 11u) << "unit 1 answered";
                                      ASSERT_TRUE(b.send(frameOf(2, {3, 0, 0, 0, 1})));
                                      EXPECT_TRUE(b.receive(300ms).bytes.empty()) << "unit 2 not answered";
                                      Sock c(port);  // the limit: a, idle longest, gives way
                                      EXPECT_TRUE(a.closedByPeer());
                                      EXPECT_TRUE(c.readsOne());
                                  });
    EXPECT_EQ(r.status, 0) << r.out;
    const PlcsimRun bad = runPlcsim(project.path(), {"--listen", "127.0.0.1:0", "--max-connections", "0"}, {});
    EXPECT_NE(bad.status, 0) << bad.out;
}

}  // namespace
}  // namespace tavoline::test
