#pragma once
// The data-access port: a database file of rows and columns that the preset store reads, finds a
// row in again and writes. Any engine that keeps the table and can re-find a row serves; the SQLite
// adapter is the one shipped. Every engine error is a Failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavoline::platform {

enum class FeldTyp { Ganzzahl, Gleitkomma, Text, Blob, Null };

// A prepared statement with positional parameters from 1.
class Abfrage {
public:
    virtual ~Abfrage() = default;
    virtual bool step() = 0;  // true: a row is current; false: done
    virtual void reset() = 0;
    virtual int spalten() const = 0;
    virtual std::string spaltenName(int i) const = 0;
    // Index of the first column of that name, compared without regard to ASCII letter case; -1 if none.
    virtual int spalte(std::string_view name, int ab = 0) const = 0;
    virtual FeldTyp typ(int i) const = 0;
    virtual std::int64_t ganzzahl(int i) const = 0;
    virtual double gleitkomma(int i) const = 0;
    virtual std::string text(int i) const = 0;
    virtual void bind(int i, double v) = 0;
    virtual void bind(int i, std::int64_t v) = 0;
    virtual void bind(int i, std::string_view v) = 0;
    virtual void bindNull(int i) = 0;
};

class Datenbank {
public:
    virtual ~Datenbank() = default;
    virtual std::unique_ptr<Abfrage> abfrage(std::string_view sql) = 0;
    virtual std::int64_t changes() const = 0;
    // A write transaction: begun, then committed or rolled back (also when the object goes away).
    virtual void beginnen() = 0;
    virtual void festschreiben() = 0;
    virtual void verwerfen() noexcept = 0;
};

// Opens an existing database file for reading and writing; a missing file is never created. A
// lock held by another connection is waited for up to busyTimeoutMs, then the call fails.
using DatenbankOeffnen = std::function<std::unique_ptr<Datenbank>(const std::string& pfad, int busyTimeoutMs)>;

// Rolls back unless committed.
class Transaktion {
public:
    explicit Transaktion(Datenbank& db) : db_(&db) { db.beginnen(); }
    Transaktion(const Transaktion&) = delete;
    Transaktion& operator=(const Transaktion&) = delete;
    ~Transaktion() {
        if (db_) db_->verwerfen();
    }
    void commit() {
        db_->festschreiben();
        db_ = nullptr;
    }

private:
    Datenbank* db_;
};

}  // namespace tavoline::platform
