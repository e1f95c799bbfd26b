#pragma once
// Channel "Ch1" over Modbus TCP. A poller thread with its own connection reads the whole register
// map every poll period into a process image; reads are served from the image and never wait on
// the network. Writes go to the PLC at once on a second connection; each reports whether the PLC
// acknowledged it, refused it, or left the answer out (then only a read-back tells). A request runs
// on a helper thread while the caller waits through the waiter, so a window can keep painting.
// Every failure of the link (refused connection, a poll without answer, a peer that accepts and
// then fails) backs off before the next attempt.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modbus/register_map.h"
#include "platform/runtime.h"

typedef struct _modbus modbus_t;

namespace tavoline::platform::modbus {

struct ChannelStats {
    std::uint64_t polls = 0;         // complete polls of the whole map
    std::uint64_t readRequests = 0;  // read requests answered
    std::uint64_t writeRequests = 0;
    std::uint64_t connects = 0;      // successful connections of the poller
    std::uint64_t attempts = 0;      // connection attempts of the poller
};

class ModbusChannel : public PlcChannel {
public:
    // Starts the poller and waits, bounded by the timeout, for its first outcome; an unreachable
    // PLC does not stop the panel from starting (reads then fail until the link is up).
    explicit ModbusChannel(ModbusSettings settings);
    ~ModbusChannel() override;
    ModbusChannel(const ModbusChannel&) = delete;
    ModbusChannel& operator=(const ModbusChannel&) = delete;

    Value readMember(const std::string& member) override;
    void writeMember(const std::string& member, const Value& v) override;
    std::vector<std::string> members() override;
    WriteResult writeElements(const std::string& member, std::size_t first, const std::vector<Value>& values) override;
    WriteResult maskWrite(const std::string& member, std::size_t element, std::uint16_t andMask,
                          std::uint16_t orMask) override;
    Value readBack(const std::string& member) override;
    int takeoverSeconds() const override { return settings_.takeoverS; }
    // One scenario tick: asks for a poll now and waits, bounded, for it to complete.
    void advance(double seconds) override;
    void advanceWithoutWaiting(double) override {}
    LinkStatus link() override;
    std::string linkState() override;
    void setWaiter(Waiter w) override;

    bool connected();
    ChannelStats stats();
    const ModbusSettings& settings() const { return settings_; }
    // Waits up to `limit` for a complete poll that started after this call; true when one came.
    bool waitForPoll(std::chrono::milliseconds limit);

private:
    using Clock = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;
    enum class Poll { Complete, Refused, Failed, Broken };  // Failed: connection kept; Broken: closed
    void run();
    bool connectPoller();
    Poll pollOnce();
    void markLost(const std::string& reason);
    std::string lostText() const;  // "PLC link lost since HH:MM:SS (reason)"; needs mu_
    modbus_t* newContext() const;
    // One exchange on the write connection (connecting it first when needed), on a helper thread
    // while the caller waits. `send` returns -1 with errno set, as libmodbus does.
    WriteResult exchange(const std::string& what, const std::function<int(modbus_t*)>& send);
    // Registers written and acknowledged: the image has them at once.
    void wrote(int address, const std::vector<std::uint16_t>& regs);
    const MemberMap& need(const std::string& name) const;
    // The members overlapping [address, address + count) decoded again from the image; needs mu_.
    void redecode(int address, int count);

    const ModbusSettings settings_;
    const std::vector<Span> spans_;
    const std::chrono::milliseconds poll_, timeout_, staleAfter_;

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool pollNow_ = false;
    std::vector<std::uint16_t> image_;  // registers lowest()..highest()
    // The image decoded into the members' values once per change, so a read hands out a value
    // that shares its elements instead of decoding and copying them.
    std::vector<Value> decoded_;
    bool imageValid_ = false;           // a complete poll has filled it
    Clock::time_point lastPoll_{};
    Wall::time_point lastPollWall_{};
    std::string lastPollClock_;         // wall clock of the last complete poll, for messages
    bool connected_ = false;
    std::optional<std::string> lostSince_;  // wall clock when the link went down
    std::optional<Wall::time_point> lostAt_, upAt_;
    std::string lostReason_;
    std::string refused_;                // set while the PLC answers the poll with an exception
    std::uint64_t started_ = 0, finished_ = 0;  // poll attempts, for advance()
    std::vector<std::pair<int, std::vector<std::uint16_t>>> writesDuringPoll_;
    bool polling_ = false;
    ChannelStats stats_;
    Waiter waiter_;

    std::mutex writeMu_;  // the write connection
    modbus_t* writer_ = nullptr;

    modbus_t* poller_ = nullptr;  // only the poller thread touches it
    std::thread thread_;
};

}  // namespace tavoline::platform::modbus
