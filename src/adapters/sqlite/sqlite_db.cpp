#include "sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <cctype>

#include "common/failure.h"

namespace tavoline::platform::sqlite {

namespace {
[[noreturn]] void raiseCode(sqlite3* db, int rc) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Failure(code != 0 ? code : rc, msg, "SQLite");
}
}  // namespace

Db Db::oeffnen(const std::string& pfad, int flags, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(pfad.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw Failure(code, msg + ": '" + pfad + "'", "SQLite");
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return Db(db);
}

Db Db::vorhandene(const std::string& pfad, int busyTimeoutMs) {
    return oeffnen(pfad, SQLITE_OPEN_READWRITE, busyTimeoutMs);
}
Db Db::neue(const std::string& pfad, int busyTimeoutMs) {
    return oeffnen(pfad, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs);
}
Db Db::nurLesen(const std::string& pfad, int busyTimeoutMs) {
    return oeffnen(pfad, SQLITE_OPEN_READONLY, busyTimeoutMs);
}

Db& Db::operator=(Db&& o) noexcept {
    if (this != &o) {
        sqlite3_close(db_);
        db_ = o.db_;
        o.db_ = nullptr;
    }
    return *this;
}

Db::~Db() { sqlite3_close(db_); }

void Db::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(rc);
}

std::int64_t Db::changes() const { return sqlite3_changes64(db_); }

void Db::raise(int rc) const { raiseCode(db_, rc); }

Stmt::Stmt(Db& db, std::string_view sql) : db_(&db) {
    const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st_);
        st_ = nullptr;
        db.raise(rc);
    }
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

bool Stmt::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_->raise(rc);
}

void Stmt::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Stmt::spalten() const { return sqlite3_column_count(st_); }

std::string Stmt::spaltenName(int i) const {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
}

int Stmt::spalte(std::string_view name, int ab) const {
    for (int i = ab; i < spalten(); ++i) {
        const std::string n = spaltenName(i);
        if (n.size() != name.size()) continue;
        bool gleich = true;
        for (std::size_t k = 0; k < n.size() && gleich; ++k)
            gleich = std::toupper(static_cast<unsigned char>(n[k])) == std::toupper(static_cast<unsigned char>(name[k]));
        if (gleich) return i;
    }
    return -1;
}

Typ Stmt::typ(int i) const {
    switch (sqlite3_column_type(st_, i)) {
        case SQLITE_INTEGER: return Typ::Ganzzahl;
        case SQLITE_FLOAT: return Typ::Gleitkomma;
        case SQLITE_TEXT: return Typ::Text;
        case SQLITE_BLOB: return Typ::Blob;
        default: return Typ::Null;
    }
}

std::int64_t Stmt::ganzzahl(int i) const { return sqlite3_column_int64(st_, i); }
double Stmt::gleitkomma(int i) const { return sqlite3_column_double(st_, i); }

std::string Stmt::text(int i) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    const int n = sqlite3_column_bytes(st_, i);
    return t ? std::string(t, static_cast<std::size_t>(n)) : std::string();
}

void Stmt::bind(int i, double v) {
    const int rc = sqlite3_bind_double(st_, i, v);
    if (rc != SQLITE_OK) db_->raise(rc);
}
void Stmt::bind(int i, std::int64_t v) {
    const int rc = sqlite3_bind_int64(st_, i, v);
    if (rc != SQLITE_OK) db_->raise(rc);
}
void Stmt::bind(int i, std::string_view v) {
    const int rc = sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_->raise(rc);
}
void Stmt::bindNull(int i) {
    const int rc = sqlite3_bind_null(st_, i);
    if (rc != SQLITE_OK) db_->raise(rc);
}

Transaktion::Transaktion(Db& db) : db_(&db) {
    db.exec("BEGIN IMMEDIATE");
    offen_ = true;
}

Transaktion::~Transaktion() {
    if (offen_) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaktion::commit() {
    db_->exec("COMMIT");
    offen_ = false;
}

}  // namespace tavoline::platform::sqlite
