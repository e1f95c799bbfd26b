#include "fleet_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

extern char** environ;

namespace tavoline::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tavoline-fleet-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    if (std::getenv("TAVOLINE_KEEP_TEMP")) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(s);
        return -1;
    }
    ::close(s);
    return ntohs(a.sin_port);
}

Child::Child(std::vector<std::string> argv, const std::string& out) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
}

Child::~Child() {
    if (pid_ > 0 && status_ < 0) stop(SIGKILL);
}

int Child::stop(int signal) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    ::kill(pid_, signal);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
}

bool Child::running() {
    if (status_ >= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool Broker::available() { return ::access("/usr/sbin/mosquitto", X_OK) == 0; }

Broker::Broker(int port, bool startNow, bool persistent) : port_(port) {
    fs::create_directories(dir_.path() / "data");
    // Started as root, mosquitto runs as its own user: that user must be able to write the
    // persistence file, or a restart forgets the fleet's session.
    if (::geteuid() == 0)
        if (const passwd* pw = ::getpwnam("mosquitto")) {
            if (::chown((dir_.path() / "data").c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error("cannot hand the broker's folder to its user");
        }
    std::ofstream(dir_.file("mosquitto.conf")) << "listener " << port_ << " 127.0.0.1\n"
                                               << "allow_anonymous true\n"
                                               << "persistence " << (persistent ? "true" : "false") << "\n"
                                               << "persistence_location " << (dir_.path() / "data").string() << "/\n"
                                               << "log_dest stdout\n" << (std::getenv("TAVOLINE_BROKER_LOG_ALL") ? "log_type all\n" : "");
    if (startNow) start();
}

Broker::~Broker() { stop(); }

void Broker::start() {
    process_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", dir_.file("mosquitto.conf")}, dir_.file("mosquitto.log"));
    // Ready once it accepts a connection.
    const bool up = eventually([&] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    });
    if (!up) throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_));
}

void Broker::stop() {
    if (process_) process_->stop(SIGTERM);
    process_.reset();
}

bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ok()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HttpReply httpGet(int port, const std::string& path, const std::map<std::string, std::string>& headers) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    httplib::Headers h(headers.begin(), headers.end());
    HttpReply r;
    if (auto res = c.Get(path, h)) {
        r.status = res->status;
        r.body = res->body;
        r.headers.insert(res->headers.begin(), res->headers.end());
    }
    return r;
}

std::string tavolineCli() { return TAVOLINE_CLI; }

}  // namespace tavoline::test
