#pragma once
// The maintenance journal of a project on SQLite (log/journal.db): an append-only, hash-chained
// table of events, and beside it in the same file the group counters' samples, the items' last
// known states, the stored due list and the acknowledged position of the journal's feed.
//
// Each row's hash is SHA-256 over the previous row's hash and the row's canonical text; see
// canonicalText() for its exact form and docs/journal.md for the whole chain.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/journal.h"

namespace tavoline::platform::sqlite {
class Db;
}

namespace tavoline::platform::journal {

// A stored value as SQLite keeps it: null, integer, real or text (a blob only in a damaged file).
struct Field {
    enum class Kind { null, integer, real, text, blob } kind = Kind::null;
    std::int64_t i = 0;
    double r = 0;
    std::string t;  // text or blob bytes
    static Field of(const JournalValue& v);
    static Field of(std::optional<std::int64_t> v);
    static Field of(std::string v);
    nlohmann::json toJson() const;
};

struct Row {
    std::int64_t seq = 0;
    Field time, machine, level, kind, item, name, oldValue, newValue, outcome;
    std::string hash;
};

// The canonical text of a row: its fields seq, time, machine, level, kind, item, name, old, new,
// outcome in this order, each written as
//   "n;"                        null
//   "i" + decimal + ";"         integer ("i42;", "i-3;")
//   "r" + shortest decimal that reads back as the same double + ";"   real ("r0.5;", "r1e+20;")
//   "t" + byte count + ":" + UTF-8 bytes + ";"   text ("t5:Reset;")
//   "b" + byte count + ":" + bytes + ";"         blob
// with seq as an integer. Nothing else, no separators, no line end.
std::string canonicalText(const Row& r);
// Lower-case hex SHA-256 of prevHash (64 hex digits; 64 zeros before the first row) followed by
// the canonical text.
std::string chainHash(const std::string& prevHash, const Row& r);
// Lower-case hex SHA-256 (OpenSSL); fails when the digest is not available.
std::string sha256Hex(std::string_view data);
inline const std::string kGenesis(64, '0');

std::int64_t unixSeconds(Clock::time_point t);

nlohmann::ordered_json toJson(const Row& r);

struct Filter {
    std::optional<int> item;
    std::optional<std::int64_t> since;     // rows at or after this time
    std::optional<std::int64_t> afterSeq;  // rows after this seq
    std::optional<int> limit;
};

struct Verification {
    bool intact = true;
    std::int64_t rows = 0;
    std::int64_t badSeq = 0;  // the first bad row when not intact
    std::string message;
};

struct CounterSample {
    int group = 0;
    std::int64_t time = 0;
    double value = 0;
};

struct DueItem {
    int item = 0;
    std::string name;
    int group = 0;
    double remaining = 0, interval = 0;
    std::string state;
    std::optional<double> ratePerHour;
    std::optional<std::int64_t> dueAt;
};

struct DueList {
    std::int64_t time = 0;
    std::vector<DueItem> items;  // sorted by due_at, those without last
};

// {"time", "items": [{item, name, group, remaining, interval, state, rate_per_hour, due_at}]}:
// times as ISO 8601 UTC, whole numbers without a fraction, rates to thousandths, null for no rate
// or no due date.
nlohmann::ordered_json toJson(const DueList& d);

class JournalDb final : public Journal {
public:
    // Who is recording: the run's clock (null: the wall clock) and the machine number (empty:
    // null in the rows).
    using MachineSource = std::function<std::optional<std::int64_t>()>;
    // The file is created with its folder on first use.
    JournalDb(std::string path, const Clock* clock, MachineSource machine = {});
    // An existing journal only (for the tools that read one): fails when the file is missing.
    static std::unique_ptr<JournalDb> openExisting(const std::string& path);
    ~JournalDb() override;
    JournalDb(const JournalDb&) = delete;
    JournalDb& operator=(const JournalDb&) = delete;

    const std::string& path() const { return path_; }

    // Appends one row, committed before it returns; throws a Failure when it could not be.
    void record(const JournalEvent& e) override;
    // Appends the state changes and stores every item's known state, all in one transaction, so
    // a change is never recorded twice nor lost between the two.
    void recordStates(const std::vector<JournalEvent>& changes, const std::map<int, std::string>& known);
    std::map<int, std::string> knownStates();

    std::vector<Row> rows(const Filter& f = {});
    // The rows after seq as JSON objects with the journal's field names, at most max of them.
    nlohmann::ordered_json rowsAfter(std::int64_t seq, int max);
    // The position up to which a consumer (the plant feed) has had its rows acknowledged.
    std::int64_t ackedSeq(const std::string& consumer = "mqtt");
    void storeAckedSeq(std::int64_t seq, const std::string& consumer = "mqtt");

    Verification verify();

    // Counter samples: stored in one transaction; minute samples older than 14 days are thinned
    // to one an hour, and every sample older than 400 days is dropped.
    void addSamples(std::span<const CounterSample> samples);
    std::vector<CounterSample> samples(int group, std::int64_t from, std::int64_t to);
    void thinSamples(std::int64_t now);
    static constexpr std::int64_t kMinuteSamplesFor = 14 * 86400, kSamplesFor = 400 * 86400;

    void storeDueList(const DueList& d);
    std::optional<DueList> dueList();

private:
    struct Relaxed {
        explicit Relaxed(sqlite::Db& d);
        ~Relaxed();
        sqlite::Db& d_;
    };
    sqlite::Db& db();
    void append(sqlite::Db& db, const JournalEvent& e);
    std::string path_;
    const Clock* clock_;
    MachineSource machine_;
    std::unique_ptr<sqlite::Db> db_;
    bool mustExist_ = false;
    std::int64_t lastThinHour_ = -1;
};

}  // namespace tavoline::platform::journal
