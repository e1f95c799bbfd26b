#include "modbus/modbus_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace tavoline::test {

namespace fs = std::filesystem;

namespace {
std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Used when the example project has no variable list of its own (yet).
const char* kMinimalVariables = R"(
[variables]
"Ch-1.intern<.aktuelle_maschine>" = { type = "int16", value = 1 }
"Ch-1.intern<.passwort>" = { type = "int16", value = 3 }

[plc]
rates = [10, 5, 20, 3]

[plc.T_tvl]
tvl_kopf = { type = "int32", values = [123456, 9876, 45000, 120000, 35000, 8640, 12, 0, 0, 0] }
tvl_faktor = { type = "int32", values = [1500, 500, 20] }
tvl_bits = { type = "int16", values = [1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0] }
tvl_vorgabe = { type = "int32", values = [5000, 2500, 10000, 4000, 20000, 1000, 7500, 3000, 2000, 4000, 1000, 3000, 2500, 5000, 10000, 20000, 5000, 8000, 15000, 20000, 10000, 5000, 25000, 8000, 0, 0, 0, 0, 0, 0] }
tvl_istwert = { type = "int32", values = [8000, 9770, -10, 9670, 4870, 8670, 3570, 9770, 44500, 41100, 43950, 45000, 43100, 44800, 119000, 103500, 114600, 119900, 106000, 30000, 25600, 29700, 34000, 31000, 0, 0, 0, 0, 0, 0] }
tvl_letzter = { type = "int32", values = [2500, 7270, -10010, 5670, -15130, 7670, -3930, 6770, 42500, 37100, 42950, 42000, 40600, 39800, 109000, 83500, 109600, 111900, 91000, 10000, 15600, 24700, 9000, 23000, 0, 0, 0, 0, 0, 0] }
tvl_aender = { type = "int16", value = 0 }
)";
}  // namespace

FastProject::FastProject(int pollMs, int timeoutMs) {
    std::string toml = slurp(file("project.toml"));
    toml = std::regex_replace(toml, std::regex(R"(poll_ms\s*=\s*\d+)"), "poll_ms = " + std::to_string(pollMs));
    toml = std::regex_replace(toml, std::regex(R"(timeout_ms\s*=\s*\d+)"), "timeout_ms = " + std::to_string(timeoutMs));
    std::ofstream(file("project.toml")) << toml;
    if (!fs::exists(file("variables.toml")) || slurp(file("variables.toml")).find("[plc.T_tvl]") == std::string::npos)
        std::ofstream(file("variables.toml")) << kMinimalVariables;
}

platform::modbus::ModbusSettings FastProject::settings(int port) const {
    platform::modbus::ModbusSettings s = platform::modbus::loadModbusSettings(file("project.toml"));
    platform::modbus::applyAddress(s, "modbus://127.0.0.1:" + std::to_string(port));
    return s;
}

Plcsim::Plcsim(const std::string& project, int port, bool counting) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TAVOLINE_CLI, TAVOLINE_CLI, "plcsim", "--project", project.c_str(), "--listen", listen.c_str(),
              "--counters", counting ? "on" : "off", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Waits (bounded) for "listening on HOST:PORT".
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::regex ready(R"(listening on [0-9.]+:(\d+))");
    std::smatch m;
    while (!std::regex_search(text, m, ready) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);  // later output goes nowhere; the server ignores SIGPIPE
    if (!std::regex_search(text, m, ready)) {
        stop();
        throw std::runtime_error("tavoline plcsim did not start: " + text);
    }
    port_ = std::stoi(m[1]);
}

Plcsim::~Plcsim() { stop(); }

int Plcsim::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

ServerThread::ServerThread(int port) : server(platform::modbus::RegisterMap::standard()) {
    port_ = server.listen("127.0.0.1", port);
    thread_ = std::thread([this] { server.run(); });
}

ServerThread::~ServerThread() {
    server.stop();
    thread_.join();
}

Client::Client(int port) : ctx(modbus_new_tcp("127.0.0.1", port)) {
    modbus_set_response_timeout(ctx, 5, 0);
    if (modbus_connect(ctx) == -1) lastError = errno;
}

Client::~Client() {
    modbus_close(ctx);
    modbus_free(ctx);
}

std::vector<std::uint16_t> Client::read(int address, int count) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(count));
    if (modbus_read_registers(ctx, address, count, v.data()) == -1) {
        lastError = errno;
        return {};
    }
    return v;
}

bool Client::write(int address, const std::vector<std::uint16_t>& values) {
    if (modbus_write_registers(ctx, address, static_cast<int>(values.size()), values.data()) == -1) {
        lastError = errno;
        return false;
    }
    return true;
}

std::int32_t Client::int32(int address) {
    const auto v = read(address, 2);
    if (v.size() != 2) throw std::runtime_error(std::string("read failed: ") + modbus_strerror(lastError));
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v[0]) << 16) | v[1]);
}

std::int16_t Client::int16(int address) {
    const auto v = read(address, 1);
    if (v.size() != 1) throw std::runtime_error(std::string("read failed: ") + modbus_strerror(lastError));
    return static_cast<std::int16_t>(v[0]);
}

int unusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

bool eventually(const std::function<bool()>& done, const std::function<void()>& step, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        if (step) step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace tavoline::test
