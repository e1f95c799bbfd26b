#include "mqtt/journal_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace tavoline::mqtt {

std::int64_t MemoryJournalFeed::append(nlohmann::json row) {
    std::lock_guard lock(mutex_);
    const auto seq = static_cast<std::int64_t>(rows_.size()) + 1;
    row["seq"] = seq;
    rows_.push_back(std::move(row));
    return seq;
}

std::int64_t MemoryJournalFeed::lastSeq() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(rows_.size());
}

std::vector<nlohmann::json> MemoryJournalFeed::rowsAfter(std::int64_t seq, std::size_t max) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (auto i = static_cast<std::size_t>(seq < 0 ? 0 : seq); i < rows_.size() && out.size() < max; ++i)
        out.push_back(rows_[i]);
    return out;
}

std::int64_t MemoryJournalFeed::ackedSeq() {
    std::lock_guard lock(mutex_);
    return acked_;
}

void MemoryJournalFeed::storeAckedSeq(std::int64_t seq) {
    std::lock_guard lock(mutex_);
    acked_ = seq;
}

namespace {
void writeAll(int fd, const std::string& s, const std::filesystem::path& p) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) throw std::runtime_error("cannot write '" + p.string() + "'");
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

FileJournalFeed::FileJournalFeed(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    std::ifstream in(dir_ / "journal.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        // A line cut off by a kill is the end of the journal.
        nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
        if (row.is_discarded() || !row.contains("seq")) break;
        rows_.push_back(std::move(row));
    }
    std::ifstream a(dir_ / "acked_seq");
    std::int64_t acked = 0;
    if (a >> acked) acked_ = acked;
}

std::int64_t FileJournalFeed::append(nlohmann::json row) {
    std::lock_guard lock(mutex_);
    const auto seq = static_cast<std::int64_t>(rows_.size()) + 1;
    row["seq"] = seq;
    const std::filesystem::path p = dir_ / "journal.jsonl";
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open '" + p.string() + "'");
    try {
        writeAll(fd, row.dump() + "\n", p);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    rows_.push_back(std::move(row));
    return seq;
}

void FileJournalFeed::storeAckedSeq(std::int64_t seq) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path tmp = dir_ / "acked_seq.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open '" + tmp.string() + "'");
    try {
        writeAll(fd, std::to_string(seq) + "\n", tmp);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    std::filesystem::rename(tmp, dir_ / "acked_seq");
    acked_ = seq;
}

}  // namespace tavoline::mqtt
