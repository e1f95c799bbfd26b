// `tavoline fleet` as a program: the bearer token on every path, and its exit statuses.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "fleet_support.h"

namespace tavoline::test {
namespace {

// The port a started `tavoline fleet` printed.
int listeningPort(const std::string& log) {
    int port = 0;
    eventually([&] {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        std::smatch m;
        const std::string text = s.str();
        if (!std::regex_search(text, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)"))) return false;
        port = std::stoi(m[1]);
        return true;
    });
    return port;
}

// The status of a request whose body may never end (the event stream).
int statusOf(int port, const std::string& path, const httplib::Headers& h) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    int status = 0;
    c.Get(
        path, h,
        [&](const httplib::Response& r) {
            status = r.status;
            return true;
        },
        [](const char*, std::size_t) { return false; });
    return status;
}

TEST(FleetCommand, BearerTokenGuardsEveryPathAndThePageGetsACookie) {
    if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
    Broker broker;
    TempDir dir;
    std::ofstream(dir.file("token")) << "  tok-123 \n";
    Child fleet({tavolineCli(), "fleet", "--broker", broker.url(), "--listen", "127.0.0.1:0", "--db", dir.file("f.db"),
                 "--token-file", dir.file("token")},
                dir.file("fleet.log"));
    const int port = listeningPort(dir.file("fleet.log"));
    ASSERT_GT(port, 0);

    const httplib::Headers none, wrong{{"Authorization", "Bearer tok-12"}}, right{{"Authorization", "Bearer tok-123"}},
        padded{{"Authorization", "Bearer  tok-123 "}};
    for (const char* path : {"/", "/fleet.js", "/fleet.css", "/api/due", "/api/machines", "/api/journal", "/api/events"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(statusOf(port, path, none), 401);
        EXPECT_EQ(statusOf(port, path, wrong), 401);
        EXPECT_EQ(statusOf(port, path, padded), 401);
        EXPECT_EQ(statusOf(port, path, right), 200);
    }
    EXPECT_EQ(statusOf(port, "/?token=nope", none), 401);

    // First visit with the token in the address: a cookie, and the address without it.
    httplib::Client c("127.0.0.1", port);
    auto first = c.Get("/?token=tok-123");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/");
    const std::string cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(cookie.find("tok-123"), std::string::npos) << "the browser would keep the token itself";
    const httplib::Headers withCookie{{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}};
    for (const char* path : {"/", "/api/due", "/api/events"}) EXPECT_EQ(statusOf(port, path, withCookie), 200) << path;
    for (const char* forged : {"tavoline_fleet=tok-123", "tavoline_fleet=", "tavoline_fleet=0000"})
        EXPECT_EQ(statusOf(port, "/", {{"Cookie", forged}}), 401) << forged;

    EXPECT_EQ(fleet.stop(SIGTERM), 0);
}

TEST(FleetCommand, UsageErrorsExitWithTwoAndFailuresWithOne) {
    TempDir dir;
    const std::string db = dir.file("f.db");
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"fleet", "--listen", "127.0.0.1:0", "--db", db}, 2},                                // no broker
        {{"fleet", "--broker", "http://127.0.0.1:1", "--db", db}, 2},                         // not MQTT
        {{"fleet", "--broker", "mqtt://127.0.0.1:1", "--listen", "8080", "--db", db}, 2},     // no host
        {{"fleet", "--broker", "mqtt://127.0.0.1:1"}, 2},                                     // no database
        {{"fleet-sim", "--broker", "mqtt://127.0.0.1:1", "--machines", "0"}, 2},
        {{"fleet-sim", "--broker", "mqtt://127.0.0.1:1", "--machines", "2", "--plant", "a/b"}, 2},
        {{"fleet", "--broker", "mqtt://127.0.0.1:1", "--listen", "127.0.0.1:0", "--db", db, "--token-file",
          dir.file("missing")}, 1},
        {{"fleet", "--broker", "mqtt://127.0.0.1:1", "--listen", "127.0.0.1:0", "--db", dir.file("no/such/dir/f.db")}, 1},
    };
    int n = 0;
    for (Case& c : cases) {
        std::vector<std::string> argv = {tavolineCli()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child p(argv, dir.file("out" + std::to_string(++n)));
        ASSERT_TRUE(eventually([&] { return !p.running(); })) << c.args[0];
        EXPECT_EQ(p.stop(SIGKILL), c.status) << n;
    }
}

}  // namespace
}  // namespace tavoline::test
