#pragma once
// A thin adapter over the SQLite C API for the preset database: a connection, a prepared
// statement and a write transaction. Every SQLite error becomes a Failure with SQLite's extended
// result code as its number, SQLite's message as its description and "SQLite" as its source.
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavoline::platform::sqlite {

class Db {
public:
    // An existing database file, opened for reading and writing; a missing file is never created.
    // A lock held by another connection is waited for up to busyTimeoutMs, then the call fails.
    static Db vorhandene(const std::string& pfad, int busyTimeoutMs);
    // A new or existing file, created when missing (for the preset tool's fresh files).
    static Db neue(const std::string& pfad, int busyTimeoutMs);
    // An existing file, read only.
    static Db nurLesen(const std::string& pfad, int busyTimeoutMs);

    Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
    Db& operator=(Db&& o) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    void exec(const char* sql);
    std::int64_t changes() const;
    [[noreturn]] void raise(int rc) const;
    sqlite3* handle() const { return db_; }

private:
    static Db oeffnen(const std::string& pfad, int flags, int busyTimeoutMs);
    explicit Db(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

enum class Typ { Ganzzahl, Gleitkomma, Text, Blob, Null };

class Stmt {
public:
    Stmt(Db& db, std::string_view sql);
    Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    bool step();  // true: a row is current; false: done
    void reset();

    int spalten() const;
    std::string spaltenName(int i) const;
    // Index of the first column of that name, compared without regard to ASCII letter case; -1 if none.
    int spalte(std::string_view name, int ab = 0) const;
    Typ typ(int i) const;
    std::int64_t ganzzahl(int i) const;
    double gleitkomma(int i) const;
    std::string text(int i) const;

    void bind(int i, double v);
    void bind(int i, std::int64_t v);
    void bind(int i, std::string_view v);
    void bindNull(int i);

private:
    Db* db_;
    sqlite3_stmt* st_ = nullptr;
};

// BEGIN IMMEDIATE at construction; rolled back unless commit() succeeded.
class Transaktion {
public:
    explicit Transaktion(Db& db);
    Transaktion(const Transaktion&) = delete;
    Transaktion& operator=(const Transaktion&) = delete;
    ~Transaktion();
    void commit();

private:
    Db* db_;
    bool offen_ = false;
};

}  // namespace tavoline::platform::sqlite
