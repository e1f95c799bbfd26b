#pragma once
// Where a machine's publisher takes journal rows from and keeps the last row the broker acknowledged.
// The journal is the durable buffer: a broker outage or a restart only delays rows, the publisher
// resumes after ackedSeq(). The publisher calls a feed from the thread that calls its poll().
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace tavoline::mqtt {

struct JournalFeed {
    virtual ~JournalFeed() = default;
    // Up to `max` rows with a `seq` greater than `seq`, in seq order.
    virtual std::vector<nlohmann::json> rowsAfter(std::int64_t seq, std::size_t max) = 0;
    // The highest seq the broker acknowledged with every row before it; 0 when none.
    virtual std::int64_t ackedSeq() = 0;
    virtual void storeAckedSeq(std::int64_t seq) = 0;
};

// A journal held in memory (tests, simulated machines). Safe to append from another thread.
class MemoryJournalFeed : public JournalFeed {
public:
    // Gives the row the next seq and returns it.
    virtual std::int64_t append(nlohmann::json row);
    std::int64_t lastSeq() const;
    std::vector<nlohmann::json> rowsAfter(std::int64_t seq, std::size_t max) override;
    std::int64_t ackedSeq() override;
    void storeAckedSeq(std::int64_t seq) override;

protected:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> rows_;  // rows_[i] has seq i + 1
    std::int64_t acked_ = 0;
};

// The same, kept in a folder so that a restarted process goes on where the previous one stopped:
// `journal.jsonl` (one row a line, appended and flushed) and `acked_seq` (replaced atomically).
class FileJournalFeed : public MemoryJournalFeed {
public:
    explicit FileJournalFeed(std::filesystem::path dir);
    std::int64_t append(nlohmann::json row) override;
    void storeAckedSeq(std::int64_t seq) override;

private:
    std::filesystem::path dir_;
};

}  // namespace tavoline::mqtt
