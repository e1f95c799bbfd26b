// The plant page in headless Chromium, driven over the DevTools protocol on a pipe: it lists every
// item of three machines and shows a reset on one of them without a reload.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "mqtt/mqtt_publisher.h"
#include "fleet_service.h"
#include "fleet_support.h"
#include "sim_machine.h"

extern char** environ;

namespace tavoline::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');) {
        const std::string p = d + "/" + name;
        if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Chromium with --remote-debugging-pipe: commands go in on its descriptor 3, answers come out on 4,
// each a JSON text ended by a NUL.
class Chromium {
public:
    Chromium(const std::string& binary, const std::string& profile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> argv = {binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                                         "about:blank"};
        if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Move the pipe ends out of the way first, so that 3 and 4 can be filled whatever they were.
        posix_spawn_file_actions_adddup2(&fa, in[0], 20);
        posix_spawn_file_actions_adddup2(&fa, out[1], 21);
        posix_spawn_file_actions_adddup2(&fa, 20, 3);
        posix_spawn_file_actions_adddup2(&fa, 21, 4);
        posix_spawn_file_actions_addclose(&fa, 20);
        posix_spawn_file_actions_addclose(&fa, 21);
        posix_spawn_file_actions_addopen(&fa, 2, (profile + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, binary.c_str(), &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toBrowser_ = in[1];
        fromBrowser_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + binary);
    }
    ~Chromium() {
        ::close(toBrowser_);
        ::close(fromBrowser_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Sends a command (to a page's session when given) and returns its result; throws on an error
    // answer or when no answer comes within the hang guard.
    json call(const std::string& method, json params = json::object(), const std::string& session = {}) {
        json m = {{"id", ++id_}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) m["sessionId"] = session;
        const std::string text = m.dump() + std::string(1, '\0');
        if (::write(toBrowser_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to chromium");
        for (;;) {
            const json answer = read();
            if (answer.value("id", -1) != id_) continue;  // an event
            if (answer.contains("error")) throw ProtocolError(method + ": " + answer["error"].dump());
            return answer["result"];
        }
    }

    // The value of a script's expression in the page; null while the page cannot run it (still
    // loading its document, or the script failed).
    json evaluate(const std::string& session, const std::string& expression) {
        try {
            const json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
            if (r.contains("exceptionDetails")) return json();
            return r["result"].value("value", json());
        } catch (const ProtocolError&) {
            return json();
        }
    }

private:
    json read() {
        for (;;) {
            const std::size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                const std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return json::parse(text, nullptr, false);
            }
            pollfd p{fromBrowser_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("chromium does not answer");
            char chunk[65536];
            const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("chromium closed its pipe");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    pid_t pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    int id_ = 0;
    std::string buffer_;
};

TEST(FleetPage, ListsEveryItemOfThreeMachinesAndShowsAResetWithoutReload) {
    const std::string chromium = findOnPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
    Broker broker;
    TempDir dir;
    fleet::FleetOptions o;
    o.broker = broker.url();
    o.listenPort = 0;
    o.db = dir.file("fleet.db");
    fleet::FleetService service(o);
    service.start();

    struct Machine {
        std::unique_ptr<fleet::SimulatedMachine> model;
        std::unique_ptr<mqtt::MqttPublisher> publisher;
    };
    std::vector<Machine> machines;
    const Clock::time_point start = Clock::now();
    for (int i = 1; i <= 3; ++i) {
        fleet::SimulatedMachine::Settings s;
        s.number = i;
        s.seed = static_cast<std::uint64_t>(i);
        Machine m{std::make_unique<fleet::SimulatedMachine>(s), nullptr};
        mqtt::MqttConfig c;
        c.url = broker.url();
        c.plant = "hall";
        c.machineId = "press-" + std::to_string(i);
        m.publisher = std::make_unique<mqtt::MqttPublisher>(c, m.model->journal());
        m.publisher->update(m.model->items(start), m.model->link(), start);
        machines.push_back(std::move(m));
    }
    ASSERT_TRUE(eventually([&] { return httpGet(service.port(), "/api/due").json().size() == 24; }));

    Chromium browser(chromium, dir.file("profile"));
    const std::string target =
        browser.call("Target.createTarget", {{"url", "http://127.0.0.1:" + std::to_string(service.port()) + "/"}})["targetId"];
    const std::string session = browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    const auto rows = [&] {
        const json r = browser.evaluate(session,
                                "document.readyState === 'complete' && window.fleetView ? [...document.querySelectorAll("
                                "'#due tbody tr')].map(tr => ({key: tr.dataset.key, remaining: tr.querySelector("
                                "'.remaining').textContent, name: tr.querySelector('.name').textContent, at: "
                                "Number(tr.dataset.updatedAt)})) : []");
        return r.is_array() ? r : json::array();
    };
    ASSERT_TRUE(eventually([&] { return rows().size() == 24; })) << "the page does not list the 24 items";
    const json listed = rows();
    for (int i = 1; i <= 3; ++i)
        for (int item = 1; item <= 8; ++item) {
            const std::string key = "hall/press-" + std::to_string(i) + "/" + std::to_string(item);
            const auto row = std::find_if(listed.begin(), listed.end(), [&](const json& r) { return r["key"] == key; });
            ASSERT_NE(row, listed.end()) << key;
            const double remaining = machines[static_cast<std::size_t>(i - 1)].model->remaining(item);
            EXPECT_EQ((*row)["remaining"], std::to_string(static_cast<long long>(std::llround(remaining)))) << key;
        }
    ASSERT_TRUE(eventually([&] { return browser.evaluate(session, "document.getElementById('live').textContent") == "live"; }));

    // A mark on the window outlives anything but a reload.
    browser.evaluate(session, "window.stillTheSamePage = true");
    Machine& second = machines[1];
    const Clock::time_point resetAt = Clock::now();
    second.model->reset(3, resetAt);
    second.publisher->update(second.model->items(resetAt), second.model->link(), resetAt);
    const auto shown = [&] {
        for (const json& r : rows())
            if (r["key"] == "hall/press-2/3" && r["remaining"] == "2000") return r;
        return json();
    };
    ASSERT_TRUE(eventually([&] { return !shown().is_null(); }, std::chrono::seconds(10))) << "the reset never showed";
    const std::int64_t resetMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(resetAt.time_since_epoch()).count();
    const std::int64_t shownMs = shown()["at"].get<std::int64_t>();
    std::cout << "[ figure ] reset to page: " << shownMs - resetMs << " ms\n";
    EXPECT_LE(shownMs - resetMs, 2000);
    EXPECT_EQ(browser.evaluate(session, "window.stillTheSamePage === true"), true);

    // Filters: one machine (its journal opens beside it), then one state.
    browser.evaluate(session,
                     "(() => { const s = document.getElementById('filter-machine'); s.value = 'hall/press-2';"
                     " s.dispatchEvent(new Event('change')); return true; })()");
    EXPECT_TRUE(eventually([&] {
        const json r = rows();
        return r.size() == 8 && std::all_of(r.begin(), r.end(), [](const json& e) {
                   return e["key"].get<std::string>().rfind("hall/press-2/", 0) == 0;
               });
    }));
    EXPECT_TRUE(eventually([&] {
        return browser.evaluate(session,
                                "[...document.querySelectorAll('#journal tbody tr')].map(tr => tr.textContent).join('|')")
                   .dump()
                   .find("reset") != std::string::npos;
    })) << "the machine's journal does not show its reset";
    browser.evaluate(session,
                     "(() => { const m = document.getElementById('filter-machine'); m.value = '';"
                     " m.dispatchEvent(new Event('change')); const s = document.getElementById('filter-state');"
                     " s.value = 'not_due'; s.dispatchEvent(new Event('change')); return true; })()");
    const json everyNotDue = json(httpGet(service.port(), "/api/due").json());
    const auto notDue = std::count_if(everyNotDue.begin(), everyNotDue.end(), [](const json& e) { return e["state"] == "not_due"; });
    EXPECT_TRUE(eventually([&] { return static_cast<long>(rows().size()) == notDue; }));

    // A machine that goes away is marked offline on the page.
    machines[2].publisher->stop();
    EXPECT_TRUE(eventually([&] {
        return browser
            .evaluate(session, "[...document.querySelectorAll('#machines .machine')].map(e => e.textContent).join('|')")
            .dump()
            .find("press-3: offline") != std::string::npos;
    }));
}

TEST(FleetPage, WorksBehindTheTokenWithoutKeepingItInTheAddress) {
    const std::string chromium = findOnPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
    Broker broker;
    TempDir dir;
    fleet::FleetOptions o;
    o.broker = broker.url();
    o.listenPort = 0;
    o.db = dir.file("fleet.db");
    o.token = "page-token-42";
    fleet::FleetService service(o);
    service.start();
    fleet::SimulatedMachine model({});
    mqtt::MqttConfig c;
    c.url = broker.url();
    c.plant = "hall";
    c.machineId = "lathe";
    mqtt::MqttPublisher publisher(c, model.journal());
    const Clock::time_point now = Clock::now();
    publisher.update(model.items(now), model.link(), now);

    Chromium browser(chromium, dir.file("profile"));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    const std::string target = browser.call("Target.createTarget", {{"url", base + "/?token=" + o.token}})["targetId"];
    const std::string session = browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    EXPECT_TRUE(eventually([&] {
        return browser.evaluate(session, "document.querySelectorAll('#due tbody tr').length") == 8 &&
               browser.evaluate(session, "document.getElementById('live').textContent") == "live";
    })) << "the page does not load its lists and events with the cookie";
    EXPECT_EQ(browser.evaluate(session, "location.href"), base + "/");
    EXPECT_EQ(browser.evaluate(session, "document.cookie"), "") << "the cookie is for the server only";
}

}  // namespace
}  // namespace tavoline::test
