#include "support/fixtures.h"

#include <sys/wait.h>

#include <cstdio>
#include <random>

#include "mglobal/error_reporting.h"
#include "scenario/script.h"
#include "sqlite/sqlite_database.h"

namespace fs = std::filesystem;

namespace tavoline::test {

namespace {
std::string tempName(const char* stem) {
    std::random_device rd;
    return (fs::temp_directory_path() / (std::string(stem) + std::to_string(rd()) + std::to_string(rd()))).string();
}

// Reports go to the recent list; the component can be made unavailable.
class RecordingComponent : public platform::ErrorComponent {
public:
    explicit RecordingComponent(std::vector<platform::Report>* r) : r_(r) {}
    void ErrMessage(double& n, std::string& d, std::string& s, std::string& p, bool first) override {
        r_->push_back({n, d, s, p, first});
    }
    void CloseMe() override {}

private:
    std::vector<platform::Report>* r_;
};
}  // namespace

std::string sourceDir() { return TAVOLINE_SOURCE_DIR; }
std::string examplProject() { return sourceDir() + "/example/project"; }

CommandResult shell(const std::string& commandLine) {
    CommandResult r;
    FILE* pipe = popen(commandLine.c_str(), "r");
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe)) r.output += buf;
    const int status = pipe ? pclose(pipe) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ProjectCopy::ProjectCopy() : path_(tempName("tavoline-project-")) {
    fs::copy(examplProject(), path_, fs::copy_options::recursive);
    fs::remove_all(path_ + "/log");
}

ProjectCopy::~ProjectCopy() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::unique_ptr<scenario::Session> SessionTest::open(scenario::PanelOptions o) {
    FehlerSchliessen();
    o.project = project.path();
    return std::make_unique<scenario::Session>(o);
}

scenario::Session& SessionTest::start(scenario::PanelOptions o) {
    session = open(std::move(o));
    session->create();
    session->show();
    return *session;
}

scenario::Session& SessionTest::startStill(scenario::PanelOptions o) {
    start(std::move(o));
    sim().setCounting(false);
    return *session;
}

void SessionTest::run(const std::string& script) { scenario::runScript(*session, scenario::parseScript(script)); }

void RuntimeTest::SetUp() {
    FehlerSchliessen();
    root = tempName("tavoline-runtime-");
    fs::create_directories(root);
    project = std::make_unique<platform::ProjectFolder>(root);
    vars.attachPlc(&plc);
    platform::Runtime& r = rt;
    r.variables = &vars;
    r.project = project.get();
    r.texts = &texts;
    r.host = &host;
    r.recentReports = &reports;
    r.openDatabase = &platform::sqlite::oeffneVorhandene;
    r.errorComponentFactory = [this]() -> std::unique_ptr<platform::ErrorComponent> {
        if (!componentAvailable) return nullptr;
        return std::make_unique<RecordingComponent>(&reports);
    };
    FehlerKomponenteAnbinden(r.errorComponentFactory);
}

void RuntimeTest::TearDown() {
    FehlerSchliessen();
    FehlerKomponenteAnbinden({});
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace tavoline::test
