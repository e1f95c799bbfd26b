#include "platform/embedded/json_error_log.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace tavoline::platform {

std::unique_ptr<ErrorComponent> JsonErrorLog::open(const std::string& logPath, std::vector<Report>* recent) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
    std::FILE* f = std::fopen(logPath.c_str(), "a");
    if (!f) return nullptr;
    return std::unique_ptr<ErrorComponent>(new JsonErrorLog(f, recent));
}

JsonErrorLog::~JsonErrorLog() {
    if (file_) std::fclose(file_);
}

void JsonErrorLog::ErrMessage(double& number, std::string& description, std::string& source, std::string& procedure,
                              bool first) {
    if (recent_) {
        if (recent_->size() >= kRecent) recent_->erase(recent_->begin());
        recent_->push_back(Report{number, description, source, procedure, first});
    }
    if (!file_) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    nlohmann::json line = {{"time", stamp},           {"number", number},       {"description", description},
                           {"source", source},        {"procedure", procedure}, {"first", first}};
    const std::string s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(s.data(), 1, s.size(), file_);
    std::fflush(file_);
}

void JsonErrorLog::CloseMe() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace tavoline::platform
