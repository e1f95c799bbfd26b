#pragma once
// The fleet service's SQLite file: the machines, their latest items and every journal row once.
// One connection writes (the ingest thread), another serves the readers; WAL lets them overlap.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavoline::fleet {

struct JournalQuery {
    std::optional<std::string> plant;
    std::optional<std::string> machine;
    std::optional<std::int64_t> item;
    std::optional<std::string> since;  // rows with `time` at or after this
    std::optional<std::int64_t> limit;
};

// When a machine counts as online: its last word was `online` true and it was heard from lately.
struct Liveness {
    std::int64_t nowMs = 0;
    std::int64_t staleAfterMs = 180000;
};

class FleetStore {
public:
    explicit FleetStore(const std::string& path, int busyTimeoutMs = 5000);
    ~FleetStore();
    FleetStore(const FleetStore&) = delete;
    FleetStore& operator=(const FleetStore&) = delete;

    // Writer side (one thread).
    void begin();
    void commit();
    void rollback();
    void setOnline(const std::string& plant, const std::string& machine, bool online, const std::string& receivedAt,
                   std::int64_t receivedMs);
    // `payload` is {"time", "link", "items": [...]}; the machine's items are replaced.
    void setItems(const std::string& plant, const std::string& machine, const nlohmann::json& payload,
                  const std::string& receivedAt, std::int64_t receivedMs);
    // False when the row's seq was stored before (a repeat).
    bool addJournal(const std::string& plant, const std::string& machine, const nlohmann::json& row,
                    const std::string& receivedAt, std::int64_t receivedMs);

    // Reader side (any thread). `writer` reads through the writing connection (the ingest thread).
    nlohmann::json due(const Liveness& l, bool writer = false);
    nlohmann::json machine(const std::string& plant, const std::string& machine, const Liveness& l, bool writer = false);
    nlohmann::json machines(const Liveness& l, bool writer = false);
    nlohmann::json journal(const JournalQuery& q);
    // The same as JSON text, for serving.
    std::string dueJson(const Liveness& l);
    std::string journalJson(const JournalQuery& q);

private:
    struct Db {
        sqlite3* db = nullptr;
        std::mutex mutex;
    };
    std::string dueWhere(Db& d, const char* where, const std::string* plant, const std::string* machine,
                            const Liveness& l);
    nlohmann::json machinesWhere(Db& d, const char* where, const std::string* plant, const std::string* machine,
                                 const Liveness& l);
    Db writer_, reader_;
};

// A journal row as the fleet serves it: the row's fields, `plant` and `machine` (the machine id); the
// panel's own machine number, when the row has one, as `machine_number`.
nlohmann::json servedRow(const std::string& plant, const std::string& machine, nlohmann::json row);

}  // namespace tavoline::fleet
