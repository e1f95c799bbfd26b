#include "fleet_store.h"

#include <stdexcept>
#include <vector>

namespace tavoline::fleet {

namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("fleet database: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int i, const std::string& s) { check(sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT)); }
    void bind(int i, std::int64_t v) { check(sqlite3_bind_int64(st_, i, v)); }
    void bindNull(int i) { check(sqlite3_bind_null(st_, i)); }
    void bind(int i, const std::string* s) { s ? bind(i, *s) : bindNull(i); }
    // A JSON value as its own SQL type; objects and arrays as their text.
    void bindJson(int i, const nlohmann::json& v) {
        if (v.is_null()) bindNull(i);
        else if (v.is_boolean()) bind(i, std::int64_t{v.get<bool>() ? 1 : 0});
        else if (v.is_number_integer()) bind(i, v.get<std::int64_t>());
        else if (v.is_number()) check(sqlite3_bind_double(st_, i, v.get<double>()));
        else if (v.is_string()) bind(i, v.get<std::string>());
        else bind(i, v.dump());
    }
    void reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("fleet database: ") + sqlite3_errmsg(db_));
    }
    nlohmann::json column(int i) const {
        switch (sqlite3_column_type(st_, i)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(st_, i);
        case SQLITE_FLOAT: return sqlite3_column_double(st_, i);
        case SQLITE_NULL: return nullptr;
        default: return text(i);
        }
    }
    // The column as JSON text, written straight into `out`.
    void appendJson(std::string& out, int i) const {
        switch (sqlite3_column_type(st_, i)) {
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(st_, i)); break;
        case SQLITE_FLOAT: out += nlohmann::json(sqlite3_column_double(st_, i)).dump(); break;
        case SQLITE_NULL: out += "null"; break;
        default: out += nlohmann::json(text(i)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    std::string text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(st_, i); }
    bool isNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw std::runtime_error(std::string("fleet database: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string m = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("fleet database: " + m);
    }
}

sqlite3* openDb(const std::string& path, int busyMs) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string m = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open the fleet database '" + path + "': " + m);
    }
    sqlite3_busy_timeout(db, busyMs);
    return db;
}

const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS machines(
  plant TEXT NOT NULL, machine TEXT NOT NULL,
  online INTEGER NOT NULL DEFAULT 0, offline_at TEXT,
  link TEXT, data_time TEXT, seen TEXT, seen_ms INTEGER,
  PRIMARY KEY(plant, machine));
CREATE TABLE IF NOT EXISTS items(
  plant TEXT NOT NULL, machine TEXT NOT NULL, item NOT NULL, name, grp, remaining, interval, state,
  due_at TEXT, rate_per_hour,
  PRIMARY KEY(plant, machine, item));
CREATE TABLE IF NOT EXISTS journal(
  plant TEXT NOT NULL, machine TEXT NOT NULL, seq INTEGER NOT NULL, time TEXT, item, row TEXT NOT NULL,
  received TEXT,
  PRIMARY KEY(plant, machine, seq));
CREATE INDEX IF NOT EXISTS journal_time ON journal(time);
)sql";

bool isOnline(bool flag, std::int64_t seenMs, const Liveness& l) { return flag && l.nowMs - seenMs <= l.staleAfterMs; }

}  // namespace

FleetStore::FleetStore(const std::string& path, int busyMs) {
    writer_.db = openDb(path, busyMs);
    try {
        exec(writer_.db, kSchema);
        reader_.db = openDb(path, busyMs);
    } catch (...) {
        sqlite3_close(writer_.db);
        throw;
    }
}

FleetStore::~FleetStore() {
    sqlite3_close(reader_.db);
    sqlite3_close(writer_.db);
}

void FleetStore::begin() { exec(writer_.db, "BEGIN IMMEDIATE"); }
void FleetStore::commit() { exec(writer_.db, "COMMIT"); }
void FleetStore::rollback() { sqlite3_exec(writer_.db, "ROLLBACK", nullptr, nullptr, nullptr); }

void FleetStore::setOnline(const std::string& plant, const std::string& machine, bool online,
                           const std::string& receivedAt, std::int64_t receivedMs) {
    std::lock_guard lock(writer_.mutex);
    Statement st(writer_.db,
                 "INSERT INTO machines(plant, machine, online, offline_at, seen, seen_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                 "ON CONFLICT(plant, machine) DO UPDATE SET online = excluded.online, "
                 "offline_at = CASE WHEN excluded.online THEN NULL WHEN machines.online THEN excluded.offline_at "
                 "ELSE coalesce(machines.offline_at, excluded.offline_at) END, "
                 "seen = excluded.seen, seen_ms = excluded.seen_ms");
    st.bind(1, plant);
    st.bind(2, machine);
    st.bind(3, std::int64_t{online ? 1 : 0});
    if (online) st.bindNull(4);
    else st.bind(4, receivedAt);
    st.bind(5, receivedAt);
    st.bind(6, receivedMs);
    st.step();
}

void FleetStore::setItems(const std::string& plant, const std::string& machine, const nlohmann::json& payload,
                          const std::string& receivedAt, std::int64_t receivedMs) {
    std::lock_guard lock(writer_.mutex);
    {
        // Items mean the machine is alive; a machine first heard of through its items counts as online
        // until it says otherwise.
        Statement st(writer_.db,
                     "INSERT INTO machines(plant, machine, online, link, data_time, seen, seen_ms) "
                     "VALUES(?1, ?2, 1, ?3, ?4, ?5, ?6) ON CONFLICT(plant, machine) DO UPDATE SET "
                     "link = excluded.link, data_time = excluded.data_time, seen = excluded.seen, seen_ms = excluded.seen_ms");
        st.bind(1, plant);
        st.bind(2, machine);
        st.bind(3, payload.contains("link") ? payload["link"].dump() : std::string("null"));
        st.bindJson(4, payload.value("time", nlohmann::json()));
        st.bind(5, receivedAt);
        st.bind(6, receivedMs);
        st.step();
    }
    {
        Statement st(writer_.db, "DELETE FROM items WHERE plant = ?1 AND machine = ?2");
        st.bind(1, plant);
        st.bind(2, machine);
        st.step();
    }
    const nlohmann::json items = payload.value("items", nlohmann::json::array());
    if (!items.is_array()) return;
    Statement st(writer_.db,
                 "INSERT OR REPLACE INTO items(plant, machine, item, name, grp, remaining, interval, state, due_at, "
                 "rate_per_hour) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    for (const nlohmann::json& it : items) {
        if (!it.is_object() || !it.contains("item") || it["item"].is_null()) continue;
        st.bind(1, plant);
        st.bind(2, machine);
        st.bindJson(3, it["item"]);
        st.bindJson(4, it.value("name", nlohmann::json()));
        st.bindJson(5, it.value("group", nlohmann::json()));
        st.bindJson(6, it.value("remaining", nlohmann::json()));
        st.bindJson(7, it.value("interval", nlohmann::json()));
        st.bindJson(8, it.value("state", nlohmann::json()));
        st.bindJson(9, it.value("due_at", nlohmann::json()));
        st.bindJson(10, it.value("rate_per_hour", nlohmann::json()));
        st.step();
        st.reset();
    }
}

bool FleetStore::addJournal(const std::string& plant, const std::string& machine, const nlohmann::json& row,
                            const std::string& receivedAt, std::int64_t receivedMs) {
    if (!row.is_object() || !row.contains("seq") || !row["seq"].is_number_integer()) return false;
    std::lock_guard lock(writer_.mutex);
    Statement st(writer_.db,
                 "INSERT OR IGNORE INTO journal(plant, machine, seq, time, item, row, received) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, plant);
    st.bind(2, machine);
    st.bind(3, row["seq"].get<std::int64_t>());
    st.bindJson(4, row.value("time", nlohmann::json()));
    st.bindJson(5, row.value("item", nlohmann::json()));
    st.bind(6, servedRow(plant, machine, row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    st.bind(7, receivedAt);
    st.step();
    const bool inserted = sqlite3_changes(writer_.db) > 0;
    if (inserted) {
        Statement m(writer_.db,
                    "INSERT INTO machines(plant, machine, online, seen, seen_ms) VALUES(?1, ?2, 1, ?3, ?4) "
                    "ON CONFLICT(plant, machine) DO UPDATE SET seen = excluded.seen, seen_ms = excluded.seen_ms");
        m.bind(1, plant);
        m.bind(2, machine);
        m.bind(3, receivedAt);
        m.bind(4, receivedMs);
        m.step();
    }
    return inserted;
}

std::string FleetStore::dueWhere(Db& d, const char* where, const std::string* plant, const std::string* machine,
                                 const Liveness& l) {
    std::lock_guard lock(d.mutex);
    std::string sql =
        "SELECT i.plant, i.machine, i.item, i.name, i.state, i.remaining, i.due_at, m.online, m.seen_ms, i.grp, "
        "i.interval, coalesce(m.data_time, m.offline_at) FROM items i JOIN machines m ON m.plant = i.plant AND "
        "m.machine = i.machine ";
    sql += where;
    sql += " ORDER BY i.due_at IS NULL, i.due_at, i.plant, i.machine, i.item";
    Statement st(d.db, sql.c_str());
    if (plant) st.bind(1, *plant);
    if (machine) st.bind(2, *machine);
    // Written as text row by row: the whole plant's list is large, and a tree of it per request
    // costs more time and memory than the query.
    static const char* const names[] = {"\"plant\":", ",\"machine\":", ",\"item\":", ",\"name\":", ",\"state\":",
                                        ",\"remaining\":", ",\"due_at\":"};
    std::string out = "[";
    while (st.step()) {
        if (out.size() > 1) out += ',';
        out += '{';
        for (int c = 0; c < 7; ++c) {
            out += names[c];
            st.appendJson(out, c);
        }
        const bool online = isOnline(st.integer(7) != 0, st.integer(8), l);
        out += online ? ",\"online\":true" : ",\"online\":false";
        out += ",\"group\":";
        st.appendJson(out, 9);
        out += ",\"interval\":";
        st.appendJson(out, 10);
        if (!online) {
            out += ",\"offline_since\":";
            st.appendJson(out, 11);
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::string FleetStore::dueJson(const Liveness& l) { return dueWhere(reader_, "", nullptr, nullptr, l); }

nlohmann::json FleetStore::due(const Liveness& l, bool writer) {
    return nlohmann::json::parse(dueWhere(writer ? writer_ : reader_, "", nullptr, nullptr, l));
}

nlohmann::json FleetStore::machinesWhere(Db& d, const char* where, const std::string* plant, const std::string* machine,
                                         const Liveness& l) {
    std::lock_guard lock(d.mutex);
    std::string sql =
        "SELECT plant, machine, online, seen_ms, link, data_time, seen, coalesce(data_time, offline_at), "
        "(SELECT max(seq) FROM journal j WHERE j.plant = m.plant AND j.machine = m.machine) FROM machines m ";
    sql += where;
    sql += " ORDER BY plant, machine";
    Statement st(d.db, sql.c_str());
    if (plant) st.bind(1, *plant);
    if (machine) st.bind(2, *machine);
    nlohmann::json out = nlohmann::json::array();
    while (st.step()) {
        const bool online = isOnline(st.integer(2) != 0, st.integer(3), l);
        nlohmann::json link = nlohmann::json::parse(st.text(4), nullptr, false);
        if (link.is_discarded()) link = nullptr;
        out.push_back({{"plant", st.column(0)},
                       {"machine", st.column(1)},
                       {"online", online},
                       {"offline_since", online ? nlohmann::json() : st.column(7)},
                       {"link", link},
                       {"last_data", st.column(5)},
                       {"last_seen", st.column(6)},
                       {"journal_seq", st.column(8)}});
    }
    return out;
}

nlohmann::json FleetStore::machines(const Liveness& l, bool writer) {
    return machinesWhere(writer ? writer_ : reader_, "", nullptr, nullptr, l);
}

nlohmann::json FleetStore::machine(const std::string& plant, const std::string& machine, const Liveness& l, bool writer) {
    Db& d = writer ? writer_ : reader_;
    nlohmann::json m = machinesWhere(d, "WHERE plant = ?1 AND machine = ?2", &plant, &machine, l);
    if (m.empty()) return nullptr;
    nlohmann::json r = m[0];
    r["items"] = nlohmann::json::parse(dueWhere(d, "WHERE i.plant = ?1 AND i.machine = ?2", &plant, &machine, l));
    return r;
}

std::string FleetStore::journalJson(const JournalQuery& q) {
    std::lock_guard lock(reader_.mutex);
    Statement st(reader_.db,
                 "SELECT row FROM journal WHERE (?1 IS NULL OR plant = ?1) AND "
                 "(?2 IS NULL OR machine = ?2) AND (?3 IS NULL OR item = ?3) AND (?4 IS NULL OR time >= ?4) "
                 "ORDER BY time, plant, machine, seq LIMIT ?5");
    st.bind(1, q.plant ? &*q.plant : nullptr);
    st.bind(2, q.machine ? &*q.machine : nullptr);
    if (q.item) st.bind(3, *q.item);
    else st.bindNull(3);
    st.bind(4, q.since ? &*q.since : nullptr);
    st.bind(5, q.limit ? *q.limit : std::int64_t{-1});
    // Rows are stored as served, so the answer is their texts joined.
    std::string out = "[";
    while (st.step()) {
        if (out.size() > 1) out += ',';
        out += st.text(0);
    }
    out += ']';
    return out;
}

nlohmann::json FleetStore::journal(const JournalQuery& q) { return nlohmann::json::parse(journalJson(q)); }

nlohmann::json servedRow(const std::string& plant, const std::string& machine, nlohmann::json row) {
    if (row.contains("machine") && row["machine"] != machine) row["machine_number"] = row["machine"];
    row["plant"] = plant;
    row["machine"] = machine;
    return row;
}

}  // namespace tavoline::fleet
