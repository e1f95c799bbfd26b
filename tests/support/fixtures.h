#pragma once
// Test fixtures: a private copy of the example project, a panel session on it, and an embedded
// runtime for tests of single procedures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "embedded/project_folder.h"
#include "embedded/recording_host.h"
#include "embedded/text_lists.h"
#include "embedded/variable_store.h"
#include "sim/simulated_plc.h"
#include "scenario/session.h"

namespace tavoline::test {

std::string sourceDir();

// A shell command line run to its end: its exit status (-1 when it did not exit) and its standard
// output (add "2>&1" to the line for both).
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult shell(const std::string& commandLine);
std::string examplProject();

// A fresh copy of the example project in a temporary folder, removed afterwards.
class ProjectCopy {
public:
    ProjectCopy();
    ~ProjectCopy();
    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// A panel session on a copy of the example project.
class SessionTest : public ::testing::Test {
protected:
    std::unique_ptr<scenario::Session> open(scenario::PanelOptions o = {});
    // Opens, creates and shows.
    scenario::Session& start(scenario::PanelOptions o = {});
    // The same, with the simulated PLC's counters held still for fixed readings.
    scenario::Session& startStill(scenario::PanelOptions o = {});
    TVL& tvl() { return session->tvl(); }
    platform::SimulatedPlc& sim() { return dynamic_cast<platform::SimulatedPlc&>(session->plc()); }
    // Scenario commands on the session.
    void run(const std::string& script);
    ProjectCopy project;
    std::unique_ptr<scenario::Session> session;
};

// An embedded runtime without a project: variables, texts, host and a recording error component.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    platform::VariableStore vars;
    platform::SimulatedPlc plc;
    std::unique_ptr<platform::ProjectFolder> project;
    platform::TextLists texts;
    platform::RecordingHost host;
    std::vector<platform::Report> reports;
    // The ports above, as a control or a module procedure is given them.
    platform::Runtime rt;
    bool componentAvailable = true;
    std::string root;
};

}  // namespace tavoline::test
