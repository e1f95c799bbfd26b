#include "fleet_service.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <iostream>
#include <iterator>
#include <stdexcept>

#include "journal/journal_db.h"
#include "mqtt/mqtt_config.h"
#include "fleet_page.h"

namespace tavoline::fleet {

namespace {

constexpr const char* kCookie = "tavoline_fleet";

// What the page's cookie holds: derived from the token, so the browser never stores the token itself.
std::string cookieFor(const std::string& token) {
    return platform::journal::sha256Hex("tavoline fleet page\n" + token);
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        const std::size_t b = part.find_first_not_of(' ');
        part = b == std::string::npos ? std::string() : part.substr(b);
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

void sendJson(httplib::Response& res, const std::string& text) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "application/json");
}

}  // namespace

bool tokenMatches(const std::string& given, const std::string& token) {
    // Digests of equal length, compared in constant time, so neither the length nor the first
    // difference shows in the timing.
    unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
    unsigned int na = 0, nb = 0;
    if (!EVP_Digest(given.data(), given.size(), a, &na, EVP_sha256(), nullptr) ||
        !EVP_Digest(token.data(), token.size(), b, &nb, EVP_sha256(), nullptr) || na != nb)
        return false;
    return CRYPTO_memcmp(a, b, na) == 0 && !token.empty();
}

FleetService::FleetService(FleetOptions options) : options_(std::move(options)) {}

FleetService::~FleetService() { stop(); }

Liveness FleetService::liveness() const {
    return {nowMs(), std::chrono::duration_cast<std::chrono::milliseconds>(options_.staleAfter).count()};
}

bool FleetService::brokerConnected() const { return subscriber_ && subscriber_->connected(); }

void FleetService::start() {
    (void)mqtt::parseBrokerUrl(options_.broker);  // a bad URL is refused before anything starts
    store_ = std::make_unique<FleetStore>(options_.db, options_.dbBusyMs);
    http_ = std::make_unique<httplib::Server>();
    // Every open event stream keeps one worker.
    http_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    routes();
    if (options_.listenPort == 0) {
        port_ = http_->bind_to_any_port(options_.listenHost);
        if (port_ <= 0) throw std::runtime_error("cannot listen on " + options_.listenHost);
    } else {
        if (!http_->bind_to_port(options_.listenHost, options_.listenPort))
            throw std::runtime_error("cannot listen on " + options_.listenHost + ":" + std::to_string(options_.listenPort));
        port_ = options_.listenPort;
    }
    started_ = true;
    ingestThread_ = std::thread([this] { ingestLoop(); });
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });

    mqtt::SubscriberSettings s;
    s.url = options_.broker;
    s.clientId = options_.clientId;
    s.persistentSession = true;
    s.topics = {"tavoline/v1/#"};
    s.caFile = options_.caFile;
    s.username = options_.username;
    s.passwordFile = options_.passwordFile;
    subscriber_ = std::make_unique<mqtt::MqttSubscriber>(s, [this](mqtt::MqttMessage&& m) {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(m));
        queueCv_.notify_one();
    });
}

void FleetService::stop() {
    if (!started_) return;
    started_ = false;
    if (subscriber_) subscriber_->stop();
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        queueCv_.notify_all();
    }
    if (ingestThread_.joinable()) ingestThread_.join();
    hub_.shutdown();
    http_->stop();
    if (httpThread_.joinable()) httpThread_.join();
    subscriber_.reset();
}

void FleetService::ingestLoop() {
    for (;;) {
        std::vector<mqtt::MqttMessage> batch;
        {
            std::unique_lock lock(queueMutex_);
            queueCv_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || !queue_.empty(); });
            if (stopping_ && queue_.empty()) return;
            batch.swap(queue_);
        }
        if (!batch.empty()) {
            try {
                apply(batch);
            } catch (const std::exception& e) {
                std::cerr << "tavoline fleet: " << e.what() << " (will try again)\n";
                // The broker already counts these messages as delivered: keep them and try again
                // rather than lose them.
                std::unique_lock lock(queueMutex_);
                if (stopping_) return;
                std::move(queue_.begin(), queue_.end(), std::back_inserter(batch));
                queue_.swap(batch);
                queueCv_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
                continue;
            }
        }
        try {
            if (std::chrono::steady_clock::now() - lastSweep_ >= std::chrono::seconds(1)) sweep();
        } catch (const std::exception& e) {
            std::cerr << "tavoline fleet: " << e.what() << "\n";
        }
    }
}

void FleetService::apply(std::vector<mqtt::MqttMessage>& batch) {
    const std::int64_t ms = nowMs();
    const std::string at = mqtt::isoTime(std::chrono::system_clock::now());
    std::map<std::string, std::pair<std::string, std::string>> changed;
    std::vector<nlohmann::json> rows;
    store_->begin();
    try {
        for (const mqtt::MqttMessage& m : batch) {
            // tavoline/v1/<plant>/<machine>/<kind>
            std::vector<std::string> level;
            std::size_t pos = 0;
            for (;;) {
                const std::size_t slash = m.topic.find('/', pos);
                level.push_back(m.topic.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
                if (slash == std::string::npos) break;
                pos = slash + 1;
            }
            if (level.size() != 5 || level[0] != "tavoline" || level[1] != "v1" || level[2].empty() || level[3].empty())
                continue;
            const std::string& plant = level[2];
            const std::string& machine = level[3];
            const std::string& kind = level[4];
            const std::string key = plant + "/" + machine;
            if (kind == "online") {
                if (m.payload != "true" && m.payload != "false") continue;
                store_->setOnline(plant, machine, m.payload == "true", at, ms);
                changed[key] = {plant, machine};
            } else if (kind == "items") {
                const nlohmann::json p = nlohmann::json::parse(m.payload, nullptr, false);
                if (!p.is_object()) continue;
                store_->setItems(plant, machine, p, at, ms);
                changed[key] = {plant, machine};
            } else if (kind == "journal") {
                nlohmann::json row = nlohmann::json::parse(m.payload, nullptr, false);
                if (row.is_discarded()) continue;
                if (store_->addJournal(plant, machine, row, at, ms)) rows.push_back(servedRow(plant, machine, std::move(row)));
            }
        }
        store_->commit();
    } catch (...) {
        store_->rollback();
        throw;
    }
    const Liveness l = liveness();
    for (const auto& [key, pm] : changed) {
        const nlohmann::json m = store_->machine(pm.first, pm.second, l, true);
        if (m.is_null()) continue;
        shownOnline_[key] = m.value("online", false);
        hub_.publish("machine", m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    for (const nlohmann::json& r : rows)
        hub_.publish("journal", r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void FleetService::sweep() {
    // Machines that fell silent without a will (or came back) are told to the page.
    lastSweep_ = std::chrono::steady_clock::now();
    if (const int lost = sessionsLost(); lost > sessionsLostTold_) {
        sessionsLostTold_ = lost;
        std::cerr << "tavoline fleet: the broker did not keep this service's session; journal rows published while "
                     "it was away may be missing (does the broker keep its persistence file?)\n";
    }
    const Liveness l = liveness();
    for (const nlohmann::json& m : store_->machines(l, true)) {
        const std::string plant = m["plant"].get<std::string>();
        const std::string machine = m["machine"].get<std::string>();
        const std::string key = plant + "/" + machine;
        const bool online = m.value("online", false);
        const auto it = shownOnline_.find(key);
        if (it != shownOnline_.end() && it->second == online) continue;
        shownOnline_[key] = online;
        const nlohmann::json full = store_->machine(plant, machine, l, true);
        if (!full.is_null()) hub_.publish("machine", full.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

void FleetService::routes() {
    httplib::Server& s = *http_;
    if (!options_.token.empty()) {
        s.set_pre_routing_handler([this, pageCookie = cookieFor(options_.token)](const httplib::Request& req,
                                                                                   httplib::Response& res) {
            const std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) == 0 && tokenMatches(auth.substr(7), options_.token))
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string cookie = cookieValue(req.get_header_value("Cookie"), kCookie);
            if (!cookie.empty() && tokenMatches(cookie, pageCookie)) return httplib::Server::HandlerResponse::Unhandled;
            // A first visit with ?token= swaps it for a cookie the page and its event stream send
            // by themselves, and leaves the address without it.
            if (req.path == "/" && req.has_param("token") && tokenMatches(req.get_param_value("token"), options_.token)) {
                res.set_header("Set-Cookie", std::string(kCookie) + "=" + pageCookie +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
                res.set_header("Cache-Control", "no-store");
                res.set_redirect("/", 303);
                return httplib::Server::HandlerResponse::Handled;
            }
            res.status = 401;
            res.set_header("WWW-Authenticate", "Bearer realm=\"tavoline fleet\"");
            res.set_content("401 token required\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    }
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
        res.set_content(pageHtml(), "text/html; charset=utf-8");
    });
    s.Get("/fleet.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(pageScript(), "text/javascript; charset=utf-8");
    });
    s.Get("/fleet.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(pageStyle(), "text/css; charset=utf-8");
    });
    s.Get("/api/due", [this](const httplib::Request&, httplib::Response& res) { sendJson(res, store_->dueJson(liveness())); });
    s.Get("/api/machines",
          [this](const httplib::Request&, httplib::Response& res) { sendJson(res, store_->machines(liveness()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); });
    s.Get("/api/journal", [this](const httplib::Request& req, httplib::Response& res) {
        JournalQuery q;
        const auto text = [&](const char* k) -> std::optional<std::string> {
            if (!req.has_param(k) || req.get_param_value(k).empty()) return std::nullopt;
            return req.get_param_value(k);
        };
        const auto number = [&](const char* k, std::optional<std::int64_t>& out) {
            const auto v = text(k);
            if (!v) return true;
            try {
                std::size_t used = 0;
                out = std::stoll(*v, &used);
                return used == v->size();
            } catch (const std::exception&) {
                return false;
            }
        };
        q.plant = text("plant");
        q.machine = text("machine");
        q.since = text("since");
        if (!number("item", q.item) || !number("limit", q.limit)) {
            res.status = 400;
            res.set_content("item and limit must be whole numbers\n", "text/plain");
            return;
        }
        sendJson(res, store_->journalJson(q));
    });
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        auto stream = hub_.open();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](std::size_t, httplib::DataSink& sink) {
                const std::optional<std::string> text = hub_.next(*stream, std::chrono::seconds(15));
                if (!text) {
                    sink.done();
                    return true;
                }
                return sink.write(text->data(), text->size());
            },
            [this, stream](bool) { hub_.close(stream); });
    });
}

}  // namespace tavoline::fleet
