#include "fleet_commands.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "mqtt/mqtt_config.h"
#include "fleet_service.h"
#include "fleet_sim.h"

namespace tavoline::fleet {

namespace {

// HOST:PORT with a port of 0..65535 (0: any free port).
bool splitListen(const std::string& s, std::string& host, int& port) {
    const std::size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = s.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string p = s.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(p);
    return port <= 65535;
}

const CLI::Validator kListen(
    [](std::string& s) {
        std::string host;
        int port = 0;
        return splitListen(s, host, port) ? std::string() : std::string("needs HOST:PORT");
    },
    "HOST:PORT");

const CLI::Validator kBroker(
    [](std::string& s) {
        try {
            (void)mqtt::parseBrokerUrl(s);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    },
    "URL");

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Many simulated machines need more descriptors than the default soft limit.
void raiseFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

struct FleetArgs {
    FleetOptions o;
    std::string listen = "127.0.0.1:8080";
    std::string tokenFile;
    int staleAfter = 180;
};

int runFleet(FleetArgs& a) {
    FleetOptions o = a.o;
    splitListen(a.listen, o.listenHost, o.listenPort);
    o.staleAfter = std::chrono::seconds(a.staleAfter);
    if (!a.tokenFile.empty()) {
        try {
            o.token = mqtt::readSecretFile(a.tokenFile);
        } catch (const std::exception& e) {
            std::cerr << "tavoline fleet: " << e.what() << "\n";
            return 1;
        }
        if (o.token.empty()) {
            std::cerr << "tavoline fleet: the token file '" << a.tokenFile << "' is empty\n";
            return 1;
        }
    }
    raiseFileLimit();
    // Answers for a whole plant are large and each HTTP worker thread has its own heap arena: a
    // fixed threshold hands such blocks back to the system when freed, instead of every arena
    // keeping its largest answer.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The signals are taken by sigwait below, so every thread started from here on blocks them.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    FleetService service(o);
    try {
        service.start();
    } catch (const std::exception& e) {
        std::cerr << "tavoline fleet: " << e.what() << "\n";
        return 1;
    }
    std::cout << "tavoline fleet: listening on http://" << o.listenHost << ":" << service.port() << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    service.stop();
    return 0;
}

struct SimArgs {
    FleetSimOptions o;
    int periodMs = 1000;
    double duration = 0;
    int perProcess = 250;
};

int runSimSlice(const FleetSimOptions& o, double duration) {
    std::atomic<bool> stop{false};
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::unique_ptr<FleetSim> sim;
    try {
        sim = std::make_unique<FleetSim>(o);
    } catch (const std::exception& e) {
        std::cerr << "tavoline fleet-sim: " << e.what() << "\n";
        return 1;
    }
    std::thread waiter([&] {
        if (duration > 0) {
            const auto whole = static_cast<time_t>(duration);
            const timespec t{whole, static_cast<long>((duration - static_cast<double>(whole)) * 1e9)};
            siginfo_t info;
            sigtimedwait(&set, &info, &t);
        } else {
            int sig = 0;
            sigwait(&set, &sig);
        }
        stop = true;
    });
    int status = 0;
    try {
        sim->run(stop);
    } catch (const std::exception& e) {
        std::cerr << "tavoline fleet-sim: " << e.what() << "\n";
        status = 1;
    }
    // The waiter still waits for a signal when the run ended on its own.
    if (!stop) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return status;
}

int runSim(SimArgs& a) {
    a.o.period = std::chrono::milliseconds(a.periodMs);
    raiseFileLimit();
    // A panel machine holds its journal database's files open beside its client's three.
    if (!a.o.project.empty()) a.perProcess = std::min(a.perProcess, 100);
    std::cout << "tavoline fleet-sim: " << a.o.machines << " machines on " << a.o.broker << std::endl;
    if (a.o.machines <= a.perProcess) return runSimSlice(a.o, a.duration);
    // libmosquitto's network loop uses select(), whose descriptors end at FD_SETSIZE, and every
    // client takes three: larger fleets are split over child processes, started before any thread.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::vector<pid_t> children;
    for (int first = 0; first < a.o.machines; first += a.perProcess) {
        FleetSimOptions slice = a.o;
        slice.first = a.o.first + first;
        slice.machines = std::min(a.perProcess, a.o.machines - first);
        const pid_t pid = fork();
        if (pid == 0) {
            std::cout.flush();
            _exit(runSimSlice(slice, a.duration));
        }
        if (pid < 0) {
            std::cerr << "tavoline fleet-sim: cannot start a worker process\n";
            for (pid_t c : children) kill(c, SIGTERM);
            break;
        }
        children.push_back(pid);
    }
    std::thread forward([&] {
        int sig = 0;
        sigwait(&set, &sig);
        for (pid_t c : children) kill(c, SIGTERM);
    });
    int status = 0;
    for (pid_t c : children) {
        int st = 0;
        waitpid(c, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
    pthread_kill(forward.native_handle(), SIGTERM);
    forward.join();
    return status;
}

}  // namespace

void registerFleetCommand(CLI::App& app, int& status) {
    auto args = std::make_shared<FleetArgs>();
    CLI::App* c = app.add_subcommand("fleet", "The plant view: every machine's due list and journal over MQTT, served over HTTP");
    c->add_option("--broker", args->o.broker, "MQTT broker, mqtt://HOST:PORT or mqtts://HOST:PORT")->required()->check(kBroker);
    c->add_option("--listen", args->listen, "HTTP address to serve on (port 0: any free port)")->check(kListen)->capture_default_str();
    c->add_option("--db", args->o.db, "SQLite file of the plant's state and journal")->required();
    c->add_option("--token-file", args->tokenFile, "File with the bearer token every request must carry");
    c->add_option("--client-id", args->o.clientId, "MQTT client id of the persistent session")->capture_default_str();
    c->add_option("--stale-after", args->staleAfter, "Seconds without data after which a machine is offline")
        ->check(CLI::PositiveNumber)->capture_default_str();
    c->add_option("--ca-file", args->o.caFile, "CA certificate for mqtts://");
    c->add_option("--username", args->o.username, "MQTT user name");
    c->add_option("--password-file", args->o.passwordFile, "File with the MQTT password");
    c->callback([args, &status] { status = runFleet(*args); });
}

void registerFleetSimCommand(CLI::App& app, int& status) {
    auto args = std::make_shared<SimArgs>();
    CLI::App* c = app.add_subcommand("fleet-sim", "Publishes simulated machines to an MQTT broker for the plant view");
    c->add_option("--broker", args->o.broker, "MQTT broker, mqtt://HOST:PORT or mqtts://HOST:PORT")->required()->check(kBroker);
    c->add_option("--machines", args->o.machines, "Number of machines")->required()->check(CLI::Range(1, 100000));
    c->add_option("--plant", args->o.plant, "Plant id")->capture_default_str();
    c->add_option("--prefix", args->o.prefix, "Machine ids are this prefix and the machine's number")->capture_default_str();
    c->add_option("--first", args->o.first, "Number of the first machine")->check(CLI::NonNegativeNumber)->capture_default_str();
    c->add_option("--speed", args->o.speed, "Counter hours per hour of the clock")->check(CLI::NonNegativeNumber)->capture_default_str();
    c->add_option("--period-ms", args->periodMs, "Milliseconds between two steps of the machines")
        ->check(CLI::Range(1, 3600000))->capture_default_str();
    c->add_option("--state", args->o.stateDir, "Folder for the machines' journals, kept across restarts");
    c->add_option("--project", args->o.project,
                  "Each machine a whole panel on its own copy of this project: its simulated PLC, control and "
                  "journal database");
    c->add_option("--seed", args->o.seed, "Seed of the simulation")->capture_default_str();
    c->add_option("--duration", args->duration, "Seconds to run (0: until stopped)")->check(CLI::NonNegativeNumber);
    c->add_option("--per-process", args->perProcess, "Machines per worker process")->check(CLI::Range(1, 300))->capture_default_str();
    c->add_option("--ca-file", args->o.caFile, "CA certificate for mqtts://");
    c->add_option("--username", args->o.username, "MQTT user name");
    c->add_option("--password-file", args->o.passwordFile, "File with the MQTT password");
    c->callback([args, &status] {
        for (const std::string* s : {&args->o.plant, &args->o.prefix})
            if (!mqtt::isTopicLevel(*s + "0")) throw CLI::ValidationError("--plant/--prefix", "must be one topic level");
        status = runSim(*args);
    });
}

}  // namespace tavoline::fleet
