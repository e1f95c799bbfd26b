#pragma once
// Channel "Ch1" over Modbus TCP. A poller thread with its own connection reads the whole register
// map every poll period into a process image; reads are served from the image and never wait on
// the network. Writes go to the PLC at once on a second connection and fail (never drop silently)
// when the link is down or the PLC refuses them. A lost link is retried with backoff by itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tavoline/register_map.h>
#include <tavoline/runtime.h>

typedef struct _modbus modbus_t;

namespace tavoline::platform::modbus {

struct ChannelStats {
    std::uint64_t polls = 0;         // complete polls of the whole map
    std::uint64_t readRequests = 0;  // read requests answered
    std::uint64_t writeRequests = 0;
    std::uint64_t connects = 0;      // successful connections of the poller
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
    // One scenario tick: asks for a poll now and waits, bounded, for it to complete.
    void advance(double seconds) override;
    std::string linkState() override;

    bool connected();
    ChannelStats stats();
    const ModbusSettings& settings() const { return settings_; }
    // Waits up to `limit` for a complete poll that started after this call; true when one came.
    bool waitForPoll(std::chrono::milliseconds limit);

private:
    using Clock = std::chrono::steady_clock;
    void run();
    bool connectPoller();
    bool pollOnce();  // false: the link is down
    void markLost(const std::string& reason);
    std::string lostText() const;  // "PLC link lost since HH:MM:SS (reason)"; needs mu_
    modbus_t* newContext() const;

    const ModbusSettings settings_;
    const std::vector<Span> spans_;
    const std::chrono::milliseconds poll_, timeout_, staleAfter_;

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool pollNow_ = false;
    std::vector<std::uint16_t> image_;  // registers lowest()..highest()
    bool imageValid_ = false;           // a complete poll has filled it
    Clock::time_point lastPoll_{};
    std::string lastPollClock_;         // wall clock of the last complete poll, for messages
    bool connected_ = false;
    std::optional<std::string> lostSince_;  // wall clock when the link went down
    std::string lostReason_;
    std::string refused_;                // set while the PLC answers the poll with an exception
    std::uint64_t started_ = 0, finished_ = 0;  // poll attempts, for advance()
    std::vector<std::pair<int, std::vector<std::uint16_t>>> writesDuringPoll_;
    bool polling_ = false;
    ChannelStats stats_;

    std::mutex writeMu_;  // the write connection
    modbus_t* writer_ = nullptr;

    modbus_t* poller_ = nullptr;  // only the poller thread touches it
    std::thread thread_;
};

}  // namespace tavoline::platform::modbus
