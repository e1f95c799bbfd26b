// Measures the plant view with N simulated machines against a local mosquitto: the time from a change
// on a machine to the change being in /api/due (p50, p99), the fleet service's CPU and memory and the
// broker's CPU while the machines publish; and the time until the change is pushed on /api/events.
//
//   tavoline-fleet-scale [--machines 10,100,1000] [--samples 100] [--window 10]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/journal_feed.h"
#include "mqtt/mqtt_publisher.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

pid_t spawn(std::vector<std::string> argv, const std::string& log) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool waitFor(const std::function<bool()>& ok, std::chrono::seconds limit) {
    const auto end = Steady::now() + limit;
    while (Steady::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmRSS and VmHWM of a process in MiB.
std::pair<double, double> memoryMiB(pid_t pid) {
    std::istringstream s(slurp("/proc/" + std::to_string(pid) + "/status"));
    double rss = 0, hwm = 0;
    for (std::string line; std::getline(s, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::stod(line.substr(6)) / 1024.0;
    }
    return {rss, hwm};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

struct Result {
    int machines = 0;
    int samples = 0;
    double p50 = 0, p99 = 0, max = 0;
    double pushP50 = 0, pushP99 = 0;
    double fleetCpu = 0, brokerCpu = 0, fleetRss = 0, fleetHwm = 0, dueMs = 0;
};

Result measure(int machines, int samples, int windowSeconds) {
    Result r;
    r.machines = machines;
    const fs::path dir = fs::temp_directory_path() / ("tavoline-fleet-scale-" + std::to_string(::getpid()) + "-" + std::to_string(machines));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    const int mqttPort = freePort();
    std::ofstream(dir / "mosquitto.conf") << "listener " << mqttPort << " 127.0.0.1\nallow_anonymous true\n"
                                          << "persistence true\npersistence_location " << (dir / "data").string() << "/\n"
                                          << "max_connections -1\n";
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(mqttPort);
    const pid_t broker = spawn({"/usr/sbin/mosquitto", "-c", (dir / "mosquitto.conf").string()}, (dir / "mosquitto.log").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t fleet = spawn({TAVOLINE_CLI, "fleet", "--broker", url, "--listen", "127.0.0.1:0", "--db", (dir / "fleet.db").string()},
                              (dir / "fleet.log").string());
    int port = 0;
    waitFor(
        [&] {
            std::smatch m;
            const std::string log = slurp((dir / "fleet.log").string());
            if (!std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)"))) return false;
            port = std::stoi(m[1]);
            return true;
        },
        std::chrono::seconds(20));
    const pid_t sim = spawn({TAVOLINE_CLI, "fleet-sim", "--broker", url, "--machines", std::to_string(machines)},
                            (dir / "sim.log").string());
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(30);
    const bool up = waitFor(
        [&] {
            auto res = http.Get("/api/machines");
            return res && res->status == 200 && json::parse(res->body, nullptr, false).size() >= static_cast<std::size_t>(machines);
        },
        std::chrono::seconds(180));
    if (!up) std::cerr << "not every machine arrived for N = " << machines << "\n";
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Load alone: the machines publish, nobody asks.
    const double fleet0 = cpuSeconds(fleet), broker0 = cpuSeconds(broker);
    const auto w0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(windowSeconds));
    const double wall = std::chrono::duration<double>(Steady::now() - w0).count();
    r.fleetCpu = 100.0 * (cpuSeconds(fleet) - fleet0) / wall;
    r.brokerCpu = 100.0 * (cpuSeconds(broker) - broker0) / wall;

    // A probe machine changes one value; the time until /api/due has it.
    tavoline::mqtt::MqttConfig c;
    c.url = url;
    c.plant = "bench";
    c.machineId = "probe";
    tavoline::mqtt::MemoryJournalFeed journal;
    tavoline::mqtt::MqttPublisher probe(c, journal);
    waitFor([&] { return probe.connected(); }, std::chrono::seconds(20));
    std::vector<double> latencies;
    std::vector<double> dueTimes;
    // The page's way: the probe's change arriving on /api/events.
    std::mutex pushMutex;
    std::map<int, Steady::time_point> pushedAt;
    httplib::Client events("127.0.0.1", port);
    events.set_read_timeout(60);
    std::string pending;
    std::thread reader([&] {
        events.Get("/api/events", [&](const char* data, std::size_t n) {
            pending.append(data, n);
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
                const std::string event = pending.substr(0, end);
                if (event.rfind("event: machine\ndata: ", 0) != 0 || event.find("\"plant\":\"bench\"") == std::string::npos)
                    continue;
                const json m = json::parse(event.substr(21), nullptr, false);
                if (!m.is_object() || !m["items"].is_array() || m["items"].empty()) continue;
                std::lock_guard lock(pushMutex);
                pushedAt.emplace(m["items"][0].value("remaining", -1), Steady::now());
            }
            return true;
        });
    });
    std::vector<double> pushes;
    std::mt19937 rng(7);
    for (int i = 1; i <= samples; ++i) {
        const json items = json::array({{{"item", 1}, {"name", "probe"}, {"group", 1}, {"remaining", i}, {"interval", 100000},
                                         {"state", "not_due"}, {"rate_per_hour", nullptr}, {"due_at", nullptr}}});
        const auto t0 = Steady::now();
        probe.update(items, {{"state", "bench"}}, std::chrono::system_clock::now());
        bool seen = false;
        while (!seen && Steady::now() - t0 < std::chrono::seconds(30)) {
            const auto q0 = Steady::now();
            auto res = http.Get("/api/due");
            dueTimes.push_back(std::chrono::duration<double, std::milli>(Steady::now() - q0).count());
            if (!res) continue;
            const json due = json::parse(res->body, nullptr, false);
            for (const json& e : due)
                if (e.value("plant", "") == "bench" && e.value("remaining", -1) == i) seen = true;
        }
        if (seen) latencies.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        {
            std::lock_guard lock(pushMutex);
            if (const auto p = pushedAt.find(i); p != pushedAt.end())
                pushes.push_back(std::chrono::duration<double, std::milli>(p->second - t0).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 100));
    }
    probe.stop();
    events.stop();
    reader.join();
    r.pushP50 = percentile(pushes, 0.50);
    r.pushP99 = percentile(pushes, 0.99);
    r.samples = static_cast<int>(latencies.size());
    r.p50 = percentile(latencies, 0.50);
    r.p99 = percentile(latencies, 0.99);
    r.max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    r.dueMs = percentile(dueTimes, 0.5);
    std::tie(r.fleetRss, r.fleetHwm) = memoryMiB(fleet);

    stop(sim);
    stop(fleet);
    stop(broker);
    fs::remove_all(dir);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {10, 100, 1000};
    int samples = 100, window = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--machines") {
            sizes.clear();
            std::stringstream s(v);
            for (std::string n; std::getline(s, n, ',');) sizes.push_back(std::stoi(n));
        } else if (k == "--samples") {
            samples = std::stoi(v);
        } else if (k == "--window") {
            window = std::stoi(v);
        } else {
            std::cerr << "usage: tavoline-fleet-scale [--machines 10,100,1000] [--samples 100] [--window 10]\n";
            return 2;
        }
    }
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::printf("%8s %8s %10s %10s %10s %12s %12s %12s %12s %12s %14s %14s\n", "machines", "samples", "p50 ms", "p99 ms",
                "max ms", "/api/due ms", "push p50 ms", "push p99 ms", "fleet CPU %", "fleet RSS MB", "fleet peak MB",
                "broker CPU %");
    for (int n : sizes) {
        const Result r = measure(n, samples, window);
        std::printf("%8d %8d %10.1f %10.1f %10.1f %12.1f %12.1f %12.1f %12.1f %12.1f %14.1f %14.1f\n", r.machines, r.samples,
                    r.p50, r.p99, r.max, r.dueMs, r.pushP50, r.pushP99, r.fleetCpu, r.fleetRss, r.fleetHwm, r.brokerCpu);
        std::fflush(stdout);
    }
    return 0;
}
