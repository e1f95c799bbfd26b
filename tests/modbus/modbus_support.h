#pragma once
// Helpers of the Modbus tests: `tavoline plcsim` as a child process, a stand-in PLC on a thread,
// a plain libmodbus client that looks at the server's registers, and a project copy that polls fast.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <modbus/modbus.h>

#include "modbus/modbus_channel.h"
#include "modbus/modbus_server.h"
#include "support/fixtures.h"

namespace tavoline::test {

// A copy of the example project whose channel polls every 50 ms and gives up after 300 ms.
class FastProject : public ProjectCopy {
public:
    FastProject(int pollMs = 50, int timeoutMs = 300);
    platform::modbus::ModbusSettings settings(int port) const;
};

// `tavoline plcsim` on a free port of 127.0.0.1 (or a given one, to start it again).
class Plcsim {
public:
    explicit Plcsim(const std::string& project, int port = 0, bool counting = false);
    ~Plcsim();
    int port() const { return port_; }
    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop();

private:
    int pid_ = -1;
    int port_ = 0;
};

// A stand-in PLC on its own thread, serving the default map.
class ServerThread {
public:
    explicit ServerThread(int port = 0);
    ~ServerThread();
    platform::modbus::ModbusServer server;
    int port() const { return port_; }

private:
    int port_ = 0;
    std::thread thread_;
};

// A plain client for looking at the server's registers.
class Client {
public:
    explicit Client(int port);
    ~Client();
    std::vector<std::uint16_t> read(int address, int count);  // empty on failure, errno in lastError
    bool write(int address, const std::vector<std::uint16_t>& values);
    std::int32_t int32(int address);
    std::int16_t int16(int address);
    int lastError = 0;
    modbus_t* ctx;
};

// A port of 127.0.0.1 on which nothing listens (at the moment of the call).
int unusedPort();

// Repeats `step` until `done` holds or the generous limit passes; true when it held.
bool eventually(const std::function<bool()>& done, const std::function<void()>& step = {},
                std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace tavoline::test
