#include "journal/journal_db.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "common/failure.h"
#include "sqlite/sqlite_db.h"

namespace tavoline::platform::journal {

using sqlite::Db;
using sqlite::Stmt;
using sqlite::Transaktion;
using sqlite::Typ;

namespace {

constexpr int kSchema = 1;
constexpr int kBusyMs = 5000;

constexpr const char* kCreate = R"SQL(
CREATE TABLE journal(
  seq INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  machine INTEGER,
  level INTEGER,
  kind TEXT NOT NULL,
  item INTEGER,
  name TEXT NOT NULL,
  old,
  new,
  outcome TEXT NOT NULL,
  hash TEXT NOT NULL);
CREATE INDEX journal_item ON journal(item, seq);
CREATE TABLE journal_head(id INTEGER PRIMARY KEY CHECK (id = 1), seq INTEGER NOT NULL, hash TEXT NOT NULL);
CREATE TABLE item_states(item INTEGER PRIMARY KEY, state TEXT NOT NULL);
CREATE TABLE samples(grp INTEGER NOT NULL, time INTEGER NOT NULL, value REAL NOT NULL,
  PRIMARY KEY (grp, time)) WITHOUT ROWID;
CREATE TABLE due_items(item INTEGER PRIMARY KEY, name TEXT NOT NULL, grp INTEGER NOT NULL,
  remaining REAL NOT NULL, interval REAL NOT NULL, state TEXT NOT NULL, rate REAL, due_at INTEGER);
CREATE TABLE meta(key TEXT PRIMARY KEY, value);
CREATE TABLE feed_ack(consumer TEXT PRIMARY KEY, seq INTEGER NOT NULL);
)SQL";

Field column(const Stmt& s, int i) {
    Field f;
    switch (s.typ(i)) {
        case Typ::Ganzzahl: f.kind = Field::Kind::integer; f.i = s.ganzzahl(i); break;
        case Typ::Gleitkomma: f.kind = Field::Kind::real; f.r = s.gleitkomma(i); break;
        case Typ::Text: f.kind = Field::Kind::text; f.t = s.text(i); break;
        case Typ::Blob: f.kind = Field::Kind::blob; f.t = s.text(i); break;
        case Typ::Null: break;
    }
    return f;
}

void bindField(Stmt& s, int i, const Field& f) {
    switch (f.kind) {
        case Field::Kind::null: s.bindNull(i); break;
        case Field::Kind::integer: s.bind(i, f.i); break;
        case Field::Kind::real: s.bind(i, f.r); break;
        case Field::Kind::text:
        case Field::Kind::blob: s.bind(i, std::string_view(f.t)); break;
    }
}

void bindOptional(Stmt& s, int i, const std::optional<std::int64_t>& v) {
    if (v) s.bind(i, *v); else s.bindNull(i);
}

std::string shortest(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, ec == std::errc() ? end : buf);
}

void encode(std::string& out, const Field& f) {
    switch (f.kind) {
        case Field::Kind::null: out += "n;"; break;
        case Field::Kind::integer: out += "i" + std::to_string(f.i) + ";"; break;
        case Field::Kind::real: out += "r" + shortest(f.r) + ";"; break;
        case Field::Kind::text: out += "t" + std::to_string(f.t.size()) + ":" + f.t + ";"; break;
        case Field::Kind::blob: out += "b" + std::to_string(f.t.size()) + ":" + f.t + ";"; break;
    }
}

constexpr const char* kSelect =
    "SELECT seq, time, machine, level, kind, item, name, old, new, outcome, hash FROM journal";

Row readRow(const Stmt& s) {
    Row r;
    r.seq = s.ganzzahl(0);
    r.time = column(s, 1);
    r.machine = column(s, 2);
    r.level = column(s, 3);
    r.kind = column(s, 4);
    r.item = column(s, 5);
    r.name = column(s, 6);
    r.oldValue = column(s, 7);
    r.newValue = column(s, 8);
    r.outcome = column(s, 9);
    r.hash = s.typ(10) == Typ::Text ? s.text(10) : std::string();
    return r;
}

}  // namespace

Field Field::of(const JournalValue& v) {
    Field f;
    if (const double* d = std::get_if<double>(&v)) {
        // Whole numbers are kept as integers, so they read back exactly as they were written.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15) {
            f.kind = Kind::integer;
            f.i = static_cast<std::int64_t>(*d);
        } else {
            f.kind = Kind::real;
            f.r = *d;
        }
    } else if (const std::string* s = std::get_if<std::string>(&v)) {
        f.kind = Kind::text;
        f.t = *s;
    }
    return f;
}

Field Field::of(std::optional<std::int64_t> v) {
    Field f;
    if (v) {
        f.kind = Kind::integer;
        f.i = *v;
    }
    return f;
}

Field Field::of(std::string v) {
    Field f;
    f.kind = Kind::text;
    f.t = std::move(v);
    return f;
}

nlohmann::json Field::toJson() const {
    switch (kind) {
        case Kind::integer: return i;
        case Kind::real: return r;
        case Kind::text:
        case Kind::blob: return t;
        case Kind::null: break;
    }
    return nullptr;
}

std::string canonicalText(const Row& r) {
    std::string out;
    encode(out, Field::of(std::optional<std::int64_t>(r.seq)));
    for (const Field* f : {&r.time, &r.machine, &r.level, &r.kind, &r.item, &r.name, &r.oldValue, &r.newValue, &r.outcome})
        encode(out, *f);
    return out;
}

std::string sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw Failure(5, "SHA-256 is not available", "OpenSSL");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int k = 0; k < len; ++k) {
        out += hex[md[k] >> 4];
        out += hex[md[k] & 15];
    }
    return out;
}

std::string chainHash(const std::string& prevHash, const Row& r) { return sha256Hex(prevHash + canonicalText(r)); }

std::int64_t unixSeconds(Clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

nlohmann::ordered_json toJson(const Row& r) {
    nlohmann::ordered_json j;
    j["seq"] = r.seq;
    j["time"] = r.time.toJson();
    j["machine"] = r.machine.toJson();
    j["level"] = r.level.toJson();
    j["kind"] = r.kind.toJson();
    j["item"] = r.item.toJson();
    j["name"] = r.name.toJson();
    j["old"] = r.oldValue.toJson();
    j["new"] = r.newValue.toJson();
    j["outcome"] = r.outcome.toJson();
    j["hash"] = r.hash;
    return j;
}

namespace {
nlohmann::ordered_json number(double v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
    return v;
}
}  // namespace

nlohmann::ordered_json toJson(const DueList& d) {
    nlohmann::ordered_json out;
    out["time"] = isoTime(d.time);
    out["items"] = nlohmann::ordered_json::array();
    for (const DueItem& i : d.items) {
        nlohmann::ordered_json x;
        x["item"] = i.item;
        x["name"] = i.name;
        x["group"] = i.group;
        x["remaining"] = number(i.remaining);
        x["interval"] = number(i.interval);
        x["state"] = i.state;
        // Thousandths of a unit per hour: the rest is the arithmetic's noise.
        x["rate_per_hour"] = i.ratePerHour ? number(std::round(*i.ratePerHour * 1000) / 1000) : nlohmann::ordered_json();
        x["due_at"] = i.dueAt ? nlohmann::ordered_json(isoTime(*i.dueAt)) : nlohmann::ordered_json();
        out["items"].push_back(std::move(x));
    }
    return out;
}

JournalDb::JournalDb(std::string path, const Clock* clock, MachineSource machine)
    : path_(std::move(path)), clock_(clock), machine_(std::move(machine)) {}

std::unique_ptr<JournalDb> JournalDb::openExisting(const std::string& path) {
    if (!std::filesystem::is_regular_file(path))
        throw Failure(static_cast<std::int32_t>(FehlerNr::DateiNichtGefunden), "No journal at '" + path + "'", "Tavoline");
    auto j = std::make_unique<JournalDb>(path, nullptr);
    j->mustExist_ = true;
    j->db();
    return j;
}

JournalDb::~JournalDb() = default;

Db& JournalDb::db() {
    if (db_) return *db_;
    namespace fs = std::filesystem;
    if (!mustExist_) {
        const fs::path dir = fs::path(path_).parent_path();
        std::error_code ec;
        if (!dir.empty()) fs::create_directories(dir, ec);
    }
    auto db = std::make_unique<Db>(mustExist_ ? Db::vorhandene(path_, kBusyMs) : Db::neue(path_, kBusyMs));
    db->exec("PRAGMA journal_mode=WAL");
    // Every commit reaches the disk before it returns: a recorded action stays recorded.
    db->exec("PRAGMA synchronous=FULL");
    const auto version = [&] {
        Stmt v(*db, "PRAGMA user_version");
        v.step();
        return v.ganzzahl(0);
    };
    // A journal of this schema is only read here: a copy on read-only media verifies as well.
    if (version() == 0) {
        Transaktion t(*db);
        if (version() == 0) {  // nobody created it meanwhile
            Stmt any(*db, "SELECT count(*) FROM sqlite_schema");
            any.step();
            if (any.ganzzahl(0) != 0)
                throw Failure(5, "'" + path_ + "' is not a journal (it holds other tables)", "Tavoline");
            db->exec(kCreate);
            Stmt head(*db, "INSERT INTO journal_head(id, seq, hash) VALUES (1, 0, ?)");
            head.bind(1, std::string_view(kGenesis));
            head.step();
            db->exec(("PRAGMA user_version=" + std::to_string(kSchema)).c_str());
        }
        t.commit();
    }
    if (const std::int64_t v = version(); v != kSchema)
        throw Failure(5, "'" + path_ + "' has journal schema " + std::to_string(v) + ", this program knows " +
                             std::to_string(kSchema), "Tavoline");
    db_ = std::move(db);
    return *db_;
}

void JournalDb::append(Db& db, const JournalEvent& e) {
    Stmt head(db, "SELECT seq, hash FROM journal_head WHERE id = 1");
    if (!head.step()) throw Failure(5, "The journal's head row is missing: '" + path_ + "'", "Tavoline");
    Row r;
    r.seq = head.ganzzahl(0) + 1;
    const std::string prev = head.text(1);
    r.time = Field::of(isoTime(unixSeconds(clock_ ? clock_->now() : std::chrono::system_clock::now())));
    r.machine = Field::of(machine_ ? machine_() : std::nullopt);
    r.level = Field::of(std::optional<std::int64_t>(e.level));
    r.kind = Field::of(e.kind);
    r.item = Field::of(e.item > 0 ? std::optional<std::int64_t>(e.item) : std::nullopt);
    r.name = Field::of(e.name);
    r.oldValue = Field::of(e.oldValue);
    r.newValue = Field::of(e.newValue);
    r.outcome = Field::of(e.outcome);
    r.hash = chainHash(prev, r);
    Stmt ins(db, "INSERT INTO journal(seq, time, machine, level, kind, item, name, old, new, outcome, hash) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ins.bind(1, r.seq);
    int k = 2;
    for (const Field* f : {&r.time, &r.machine, &r.level, &r.kind, &r.item, &r.name, &r.oldValue, &r.newValue, &r.outcome})
        bindField(ins, k++, *f);
    ins.bind(11, std::string_view(r.hash));
    ins.step();
    Stmt upd(db, "UPDATE journal_head SET seq = ?, hash = ? WHERE id = 1");
    upd.bind(1, r.seq);
    upd.bind(2, std::string_view(r.hash));
    upd.step();
}

void JournalDb::record(const JournalEvent& e) {
    Db& d = db();
    Transaktion t(d);
    append(d, e);
    t.commit();
}

void JournalDb::recordStates(const std::vector<JournalEvent>& changes, const std::map<int, std::string>& known) {
    Db& d = db();
    Transaktion t(d);
    for (const JournalEvent& e : changes) append(d, e);
    Stmt up(d, "INSERT INTO item_states(item, state) VALUES (?, ?) ON CONFLICT(item) DO UPDATE SET state = excluded.state");
    for (const auto& [item, state] : known) {
        up.reset();
        up.bind(1, std::int64_t{item});
        up.bind(2, std::string_view(state));
        up.step();
    }
    t.commit();
}

std::map<int, std::string> JournalDb::knownStates() {
    std::map<int, std::string> out;
    Stmt s(db(), "SELECT item, state FROM item_states");
    while (s.step()) out[static_cast<int>(s.ganzzahl(0))] = s.text(1);
    return out;
}

std::vector<Row> JournalDb::rows(const Filter& f) {
    std::string sql = std::string(kSelect) + " WHERE 1";
    if (f.item) sql += " AND item = ?1";
    if (f.since) sql += " AND time >= ?2";
    if (f.afterSeq) sql += " AND seq > ?3";
    sql += " ORDER BY seq";
    if (f.limit) sql += " LIMIT ?4";
    Stmt s(db(), sql);
    if (f.item) s.bind(1, std::int64_t{*f.item});
    if (f.since) s.bind(2, std::string_view(isoTime(*f.since)));
    if (f.afterSeq) s.bind(3, *f.afterSeq);
    if (f.limit) s.bind(4, std::int64_t{*f.limit});
    std::vector<Row> out;
    while (s.step()) out.push_back(readRow(s));
    return out;
}

nlohmann::ordered_json JournalDb::rowsAfter(std::int64_t seq, int max) {
    Filter f;
    f.afterSeq = seq;
    f.limit = max;
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Row& r : rows(f)) out.push_back(toJson(r));
    return out;
}

std::int64_t JournalDb::ackedSeq(const std::string& consumer) {
    Stmt s(db(), "SELECT seq FROM feed_ack WHERE consumer = ?");
    s.bind(1, std::string_view(consumer));
    return s.step() ? s.ganzzahl(0) : 0;
}

void JournalDb::storeAckedSeq(std::int64_t seq, const std::string& consumer) {
    Stmt s(db(), "INSERT INTO feed_ack(consumer, seq) VALUES (?, ?) ON CONFLICT(consumer) DO UPDATE SET seq = excluded.seq");
    s.bind(1, std::string_view(consumer));
    s.bind(2, seq);
    s.step();
}

Verification JournalDb::verify() {
    Verification v;
    Db& d = db();
    // One read transaction: a row appended meanwhile is not half seen.
    d.exec("BEGIN");
    struct End {
        Db& d;
        ~End() {
            try {
                d.exec("COMMIT");
            } catch (...) {
            }
        }
    } end{d};
    const auto bad = [&](std::int64_t seq, std::string why) {
        v.intact = false;
        v.badSeq = seq;
        v.message = "row " + std::to_string(seq) + ": " + why;
        return v;
    };
    std::string prev = kGenesis;
    std::int64_t expected = 1;
    Stmt s(d, std::string(kSelect) + " ORDER BY seq");
    while (s.step()) {
        const Row r = readRow(s);
        if (r.seq != expected)
            return bad(expected, r.seq > expected ? "missing (the next row is " + std::to_string(r.seq) + ")"
                                                  : "out of sequence");
        if (chainHash(prev, r) != r.hash) return bad(r.seq, "its hash does not match its contents or the row before it");
        prev = r.hash;
        ++expected;
        ++v.rows;
    }
    Stmt head(d, "SELECT seq, hash FROM journal_head WHERE id = 1");
    if (!head.step()) return bad(expected, "the journal's head record is missing");
    const std::int64_t last = head.ganzzahl(0);
    if (last >= expected) return bad(expected, "missing (the journal held " + std::to_string(last) + " rows)");
    if (last != v.rows || head.text(1) != prev) return bad(last, "does not match the journal's head record");
    return v;
}

// Samples and the due list are working data, written every minute: they may lose their last
// minutes to a power cut (never to a crash of the program), and they need not wait for the disk.
// Journal rows always do.
JournalDb::Relaxed::Relaxed(Db& d) : d_(d) { d_.exec("PRAGMA synchronous=NORMAL"); }
JournalDb::Relaxed::~Relaxed() {
    try {
        d_.exec("PRAGMA synchronous=FULL");
    } catch (...) {
    }
}

void JournalDb::addSamples(std::span<const CounterSample> samples) {
    if (samples.empty()) return;
    Db& d = db();
    Relaxed relaxed(d);
    Transaktion t(d);
    Stmt ins(d, "INSERT INTO samples(grp, time, value) VALUES (?, ?, ?) "
                "ON CONFLICT(grp, time) DO UPDATE SET value = excluded.value");
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (const CounterSample& c : samples) {
        ins.reset();
        ins.bind(1, std::int64_t{c.group});
        ins.bind(2, c.time);
        ins.bind(3, c.value);
        ins.step();
        newest = std::max(newest, c.time);
    }
    t.commit();
    if (newest / 3600 != lastThinHour_) {
        thinSamples(newest);
        lastThinHour_ = newest / 3600;
    }
}

void JournalDb::thinSamples(std::int64_t now) {
    Db& d = db();
    Relaxed relaxed(d);
    Transaktion t(d);
    Stmt old(d, "DELETE FROM samples WHERE time < ?");
    old.bind(1, now - kSamplesFor);
    old.step();
    // The first sample of each hour stays.
    Stmt thin(d, "DELETE FROM samples WHERE time < ?1 AND (grp, time) NOT IN "
                 "(SELECT grp, min(time) FROM samples WHERE time < ?1 GROUP BY grp, time / 3600)");
    thin.bind(1, now - kMinuteSamplesFor);
    thin.step();
    t.commit();
}

std::vector<CounterSample> JournalDb::samples(int group, std::int64_t from, std::int64_t to) {
    Stmt s(db(), "SELECT time, value FROM samples WHERE grp = ? AND time >= ? AND time <= ? ORDER BY time");
    s.bind(1, std::int64_t{group});
    s.bind(2, from);
    s.bind(3, to);
    std::vector<CounterSample> out;
    while (s.step()) out.push_back({group, s.ganzzahl(0), s.gleitkomma(1)});
    return out;
}

void JournalDb::storeDueList(const DueList& list) {
    Db& d = db();
    Relaxed relaxed(d);
    Transaktion t(d);
    d.exec("DELETE FROM due_items");
    Stmt ins(d, "INSERT INTO due_items(item, name, grp, remaining, interval, state, rate, due_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const DueItem& i : list.items) {
        ins.reset();
        ins.bind(1, std::int64_t{i.item});
        ins.bind(2, std::string_view(i.name));
        ins.bind(3, std::int64_t{i.group});
        ins.bind(4, i.remaining);
        ins.bind(5, i.interval);
        ins.bind(6, std::string_view(i.state));
        if (i.ratePerHour) ins.bind(7, *i.ratePerHour); else ins.bindNull(7);
        bindOptional(ins, 8, i.dueAt);
        ins.step();
    }
    Stmt m(d, "INSERT INTO meta(key, value) VALUES ('due_time', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    m.bind(1, list.time);
    m.step();
    t.commit();
}

std::optional<DueList> JournalDb::dueList() {
    Db& d = db();
    Stmt m(d, "SELECT value FROM meta WHERE key = 'due_time'");
    if (!m.step()) return std::nullopt;
    DueList out;
    out.time = m.ganzzahl(0);
    Stmt s(d, "SELECT item, name, grp, remaining, interval, state, rate, due_at FROM due_items "
              "ORDER BY due_at IS NULL, due_at, item");
    while (s.step()) {
        DueItem i;
        i.item = static_cast<int>(s.ganzzahl(0));
        i.name = s.text(1);
        i.group = static_cast<int>(s.ganzzahl(2));
        i.remaining = s.gleitkomma(3);
        i.interval = s.gleitkomma(4);
        i.state = s.text(5);
        if (s.typ(6) != Typ::Null) i.ratePerHour = s.gleitkomma(6);
        if (s.typ(7) != Typ::Null) i.dueAt = s.ganzzahl(7);
        out.items.push_back(std::move(i));
    }
    return out;
}

}  // namespace tavoline::platform::journal
