#pragma once
// A Modbus TCP server over a bank of holding registers: one poll loop with a buffer per connection,
// so a slow, idle or flooding client never delays another; complete frames only (a broken MBAP
// header closes the connection); requests outside the served registers refused with ILLEGAL DATA
// ADDRESS; idle connections closed and the number of connections bounded; a periodic timer for the
// program behind the registers, and a clean stop from another thread or a signal.
// `tavoline plcsim` serves the simulated PLC with it; tests and benchmarks use it as a stand-in PLC.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modbus/register_map.h"

namespace tavoline::platform::modbus {

struct ServerStats {
    std::uint64_t reads = 0;    // read requests answered (function 3)
    std::uint64_t writes = 0;   // write requests carried out (functions 6, 16, 22, 23)
    std::uint64_t refused = 0;  // answered with an exception
    std::uint64_t ignored = 0;  // neither carried out nor answered: another unit, a broadcast that is no write
    std::uint64_t clients = 0;  // connections accepted
    std::uint64_t dropped = 0;  // connections the server closed: a broken frame, a timeout, the limit
    std::uint64_t open = 0;     // connections open now
};

struct ServerLimits {
    std::chrono::milliseconds firstRequest{10000};  // a new connection must complete a request within this
    std::chrono::milliseconds idle{60000};          // a connection without a complete request for this long is closed
    int maxConnections = 256;                       // at the limit, the connection idle longest gives way
};

// "HOST:PORT" or "[IPV6]:PORT"; fails with a clear message otherwise. An IPv6 address needs the brackets.
struct ListenAddress {
    std::string host;
    int port = 0;
};
ListenAddress parseListenAddress(const std::string& text);

// Raises this process's soft limit of open descriptors to its hard limit; returns the soft limit.
long raiseDescriptorLimit();

class ModbusServer {
public:
    // Serves the registers of every member of the map (and only those).
    explicit ModbusServer(const RegisterMap& map);
    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    // Resolves the host (a name, an IPv4 or an IPv6 address) and listens on every address it
    // resolves to, all on one port; port 0 picks a free one. Returns the port. Fails with a clear
    // message when no address can be bound.
    int listen(const std::string& host, int port);
    // The addresses really bound, as "127.0.0.1:40123" or "[::1]:40123".
    const std::vector<std::string>& addresses() const { return addresses_; }
    // Serves until stop(); returns after closing every connection.
    void run();
    // Safe from any thread and from a signal handler.
    void stop();

    // Set before run().
    ServerLimits limits;
    int unitId = 1;  // the unit served besides 0xFF; 0 is the broadcast

    // The served registers, addressed by protocol address.
    struct Registers {
        std::uint16_t* table;
        int base;
        std::uint16_t& at(int address) { return table[address - base]; }
    };
    // Hooks, called on the serving thread with the registers locked.
    std::function<void(Registers)> beforeRequest;                       // the program's state into them
    std::function<void(Registers, int address, int count)> afterWrite;  // a client wrote these
    std::function<void(Registers)> onTimer;                             // every timerPeriod
    std::chrono::milliseconds timerPeriod{1000};

    // Fault injection for tests: answer late (each connection on its own), or refuse with an
    // exception code (0: answer).
    std::atomic<int> replyDelayMs{0};
    std::atomic<int> refuseWith{0};

    // The registers, from any thread.
    std::uint16_t get(int address);
    void set(int address, std::uint16_t value);
    template <class F>
    void withRegisters(F&& f) {
        std::lock_guard lock(mu_);
        f(view());
    }
    ServerStats stats();
    const RegisterMap& map() const { return map_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    struct Loop;

    void handle(const std::uint8_t* frame, std::size_t size, std::vector<std::uint8_t>& out);
    Registers view();

    RegisterMap map_;
    int base_ = 0;
    std::vector<std::uint16_t> registers_;
    std::mutex mu_;
    ServerStats stats_;
    std::vector<int> listenFds_;
    std::vector<std::string> addresses_;
    int wake_[2] = {-1, -1};  // self-pipe: stop() writes, the poll loop wakes
};

// Stops the given server on SIGINT and SIGTERM (one server per process).
void stopOnSignals(ModbusServer& server);

}  // namespace tavoline::platform::modbus
