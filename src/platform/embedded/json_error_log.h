#pragma once
// The error-message component: one JSON line per report in the project's log file.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace tavoline::platform {

class JsonErrorLog : public ErrorComponent {
public:
    // Opens (appends to) the log file; null when it cannot be opened, so the component cannot be
    // created and reports are lost.
    static std::unique_ptr<ErrorComponent> open(const std::string& logPath, std::vector<Report>* recent);
    ~JsonErrorLog() override;

    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedure,
                    bool first) override;
    void CloseMe() override;

    static constexpr std::size_t kRecent = 500;

private:
    JsonErrorLog(std::FILE* f, std::vector<Report>* recent) : file_(f), recent_(recent) {}
    std::FILE* file_;
    std::vector<Report>* recent_;
};

}  // namespace tavoline::platform
