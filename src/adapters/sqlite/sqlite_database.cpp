#include "sqlite/sqlite_database.h"

#include <sqlite3.h>

#include "sqlite/sqlite_db.h"

namespace tavoline::platform::sqlite {

namespace {

FeldTyp feldTyp(Typ t) {
    switch (t) {
        case Typ::Ganzzahl: return FeldTyp::Ganzzahl;
        case Typ::Gleitkomma: return FeldTyp::Gleitkomma;
        case Typ::Text: return FeldTyp::Text;
        case Typ::Blob: return FeldTyp::Blob;
        case Typ::Null: break;
    }
    return FeldTyp::Null;
}

class SqliteAbfrage final : public Abfrage {
public:
    SqliteAbfrage(Db& db, std::string_view sql) : st_(db, sql) {}
    bool step() override { return st_.step(); }
    void reset() override { st_.reset(); }
    int spalten() const override { return st_.spalten(); }
    std::string spaltenName(int i) const override { return st_.spaltenName(i); }
    int spalte(std::string_view name, int ab) const override { return st_.spalte(name, ab); }
    FeldTyp typ(int i) const override { return feldTyp(st_.typ(i)); }
    std::int64_t ganzzahl(int i) const override { return st_.ganzzahl(i); }
    double gleitkomma(int i) const override { return st_.gleitkomma(i); }
    std::string text(int i) const override { return st_.text(i); }
    void bind(int i, double v) override { st_.bind(i, v); }
    void bind(int i, std::int64_t v) override { st_.bind(i, v); }
    void bind(int i, std::string_view v) override { st_.bind(i, v); }
    void bindNull(int i) override { st_.bindNull(i); }

private:
    Stmt st_;
};

class SqliteDatenbank final : public Datenbank {
public:
    explicit SqliteDatenbank(Db db) : db_(std::move(db)) {}
    std::unique_ptr<Abfrage> abfrage(std::string_view sql) override { return std::make_unique<SqliteAbfrage>(db_, sql); }
    std::int64_t changes() const override { return db_.changes(); }
    void beginnen() override { db_.exec("BEGIN IMMEDIATE"); }
    void festschreiben() override { db_.exec("COMMIT"); }
    void verwerfen() noexcept override {
        if (!sqlite3_get_autocommit(db_.handle())) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    Db db_;
};

}  // namespace

std::unique_ptr<Datenbank> oeffneVorhandene(const std::string& pfad, int busyTimeoutMs) {
    return std::make_unique<SqliteDatenbank>(Db::vorhandene(pfad, busyTimeoutMs));
}

}  // namespace tavoline::platform::sqlite
