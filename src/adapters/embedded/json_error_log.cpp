#include "embedded/json_error_log.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/clock.h"

namespace tavoline::platform {

std::unique_ptr<ErrorComponent> JsonErrorLog::open(const std::string& logPath, std::vector<Report>* recent,
                                                   Clock clock) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
    std::FILE* f = std::fopen(logPath.c_str(), "a");
    if (!f) return nullptr;
    if (!clock) clock = [] { return std::chrono::system_clock::now(); };
    return std::unique_ptr<ErrorComponent>(new JsonErrorLog(f, recent, std::move(clock)));
}

JsonErrorLog::~JsonErrorLog() { CloseMe(); }

void JsonErrorLog::writeLine(const Key& k, std::chrono::system_clock::time_point t, bool first) {
    nlohmann::json line = {{"time", isoTime(t)},         {"number", std::get<0>(k)},    {"description", std::get<1>(k)},
                           {"source", std::get<2>(k)}, {"procedure", std::get<3>(k)}, {"first", first}};
    const std::string s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(s.data(), 1, s.size(), file_);
    std::fflush(file_);
}

void JsonErrorLog::writeSummary(const Key& k, const Repeats& r, std::chrono::system_clock::time_point t) {
    nlohmann::json line = {{"time", isoTime(t)},
                           {"number", std::get<0>(k)},
                           {"description", std::get<1>(k)},
                           {"source", std::get<2>(k)},
                           {"procedure", std::get<3>(k)},
                           {"repeated", r.count},
                           {"since", isoTime(r.windowStart)},
                           {"last", isoTime(r.lastSeen)}};
    const std::string s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(s.data(), 1, s.size(), file_);
    std::fflush(file_);
}

// Writes the counts of every report whose minute is over, and forgets reports gone quiet.
void JsonErrorLog::flushDue(std::chrono::system_clock::time_point now, const Key* except) {
    for (auto it = repeats_.begin(); it != repeats_.end();) {
        Repeats& r = it->second;
        // Strictly past the minute: a report due in this very second counts itself in its own call.
        if ((except && it->first == *except) || now - r.windowStart <= kCollapse) {
            ++it;
            continue;
        }
        if (r.count > 0) {
            writeSummary(it->first, r, now);
            r.count = 0;
            r.windowStart = now;
            ++it;
        } else if (now - r.lastSeen >= kCollapse) {
            it = repeats_.erase(it);
        } else {
            ++it;
        }
    }
}

void JsonErrorLog::ErrMessage(double& number, std::string& description, std::string& source, std::string& procedure,
                              bool first) {
    if (recent_) {
        if (recent_->size() >= kRecent) recent_->erase(recent_->begin());
        recent_->push_back(Report{number, description, source, procedure, first});
    }
    if (!file_) return;
    const auto now = clock_();
    const Key key{number, description, source, procedure};
    flushDue(now, &key);
    auto it = repeats_.find(key);
    if (it == repeats_.end() || (it->second.count == 0 && now - it->second.lastSeen >= kCollapse)) {
        writeLine(key, now, first);
        repeats_[key] = Repeats{now, now, 0};
        return;
    }
    Repeats& r = it->second;
    ++r.count;
    r.lastSeen = now;
    if (now - r.windowStart >= kCollapse) {
        writeSummary(key, r, now);
        r.count = 0;
        r.windowStart = now;
    }
}

void JsonErrorLog::CloseMe() {
    if (!file_) return;
    const auto now = clock_();
    for (const auto& [k, r] : repeats_)
        if (r.count > 0) writeSummary(k, r, now);
    repeats_.clear();
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace tavoline::platform
