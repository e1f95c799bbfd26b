#pragma once
// A Modbus TCP proxy between the panel and a PLC that can spoil one write request: answer it too
// late, swallow it, refuse it with an exception, or pass it on and cut the connection before the
// answer. Reads pass; every answer can be held back for a while (a slow PLC).
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tavoline::test {

class FaultProxy {
public:
    enum class Fault { None, Delay, Drop, Refuse, Cut };
    explicit FaultProxy(int upstreamPort, int delayMs = 800);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }
    // The n-th write request (functions 6, 16, 22) from now on gets `f`; every other passes.
    void arm(Fault f, int n);
    void disarm() { arm(Fault::None, 0); }
    int writes() const { return writes_.load(); }  // write requests seen since the last arm
    // Every answer, reads included, comes `ms` late (each connection on its own).
    void slowAnswers(int ms) { slow_ = ms; }

private:
    void acceptLoop();
    void serve(int client);

    const int upstream_, delayMs_;
    int listen_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> writes_{0}, target_{0}, slow_{0};
    std::atomic<Fault> fault_{Fault::None};
    std::mutex mu_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace tavoline::test
