#pragma once
// The error-message component: one JSON line per report in the project's log file. A report that
// comes again and again (the same failure on every timer tick) is written once as it came, then as
// one summary line per minute with its count, so the file does not fill with copies.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/runtime.h"

namespace tavoline::platform {

class JsonErrorLog : public ErrorComponent {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Opens (appends to) the log file; null when it cannot be opened, so the component cannot be
    // created and reports are lost. `clock` stands in for the wall clock in tests.
    static std::unique_ptr<ErrorComponent> open(const std::string& logPath, std::vector<Report>* recent,
                                                Clock clock = {});
    ~JsonErrorLog() override;

    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedure,
                    bool first) override;
    void CloseMe() override;  // writes the pending repeat counts first

    static constexpr std::size_t kRecent = 500;
    static constexpr std::chrono::seconds kCollapse{60};

private:
    using Key = std::tuple<double, std::string, std::string, std::string>;  // number, description, source, procedure
    struct Repeats {
        std::chrono::system_clock::time_point windowStart, lastSeen;
        long count = 0;  // repeats since windowStart not yet written
    };
    JsonErrorLog(std::FILE* f, std::vector<Report>* recent, Clock clock)
        : file_(f), recent_(recent), clock_(std::move(clock)) {}
    void writeLine(const Key& k, std::chrono::system_clock::time_point t, bool first);
    void writeSummary(const Key& k, const Repeats& r, std::chrono::system_clock::time_point t);
    void flushDue(std::chrono::system_clock::time_point now, const Key* except);
    std::FILE* file_;
    std::vector<Report>* recent_;
    Clock clock_;
    std::map<Key, Repeats> repeats_;
};

}  // namespace tavoline::platform
