#pragma once
// A Modbus TCP server over a bank of holding registers (libmodbus): several clients at once in one
// select loop, requests outside the served registers refused with ILLEGAL DATA ADDRESS, a periodic
// timer for the program behind the registers, and a clean stop from another thread or a signal.
// `tavoline plcsim` serves the simulated PLC with it; tests and benchmarks use it as a stand-in PLC.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "modbus/register_map.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace tavoline::platform::modbus {

struct ServerStats {
    std::uint64_t reads = 0;   // read requests answered (function 3)
    std::uint64_t writes = 0;  // write requests answered (functions 6, 16, 23)
    std::uint64_t refused = 0;
    std::uint64_t clients = 0;  // connections accepted
};

class ModbusServer {
public:
    // Serves the registers of every member of the map (and only those).
    explicit ModbusServer(const RegisterMap& map);
    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the port. Fails with a clear message.
    int listen(const std::string& host, int port);
    // Serves until stop(); returns after closing every connection.
    void run();
    // Safe from any thread and from a signal handler.
    void stop();

    // The served registers, addressed by protocol address.
    struct Registers {
        std::uint16_t* table;
        int base;
        std::uint16_t& at(int address) { return table[address - base]; }
    };
    // Hooks, called on the serving thread with the registers locked.
    std::function<void(Registers)> beforeRequest;                    // the program's state into them
    std::function<void(Registers, int address, int count)> afterWrite;  // a client wrote these
    std::function<void(Registers)> onTimer;                          // every timerPeriod
    std::chrono::milliseconds timerPeriod{1000};

    // Fault injection for tests: answer late, or refuse with an exception code (0: answer).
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
    bool admissible(const std::uint8_t* query, int length) const;
    void answer(const std::uint8_t* query, int length);
    Registers view();

    RegisterMap map_;
    int base_ = 0;
    std::mutex mu_;
    ServerStats stats_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};  // self-pipe: stop() writes, the select loop wakes
};

// Stops the given server on SIGINT and SIGTERM (one server per process).
void stopOnSignals(ModbusServer& server);

}  // namespace tavoline::platform::modbus
