#pragma once
// The check of a project folder: every file a panel reads (project.toml, variables.toml, the text
// lists, the settings file, the preset database, the pictures the settings file and the screen
// name, the PLC register map), as a panel with the given options would read them. One problem per
// fault, with the place in the file where the file has lines.
#include <ostream>
#include <string>
#include <vector>

#include "scenario/session.h"

namespace tavoline::check {

struct Problem {
    std::string file;  // the project folder as given, joined with the file's name in the folder
    int line = 0;      // 1-based; 0 where the file has no lines or the fault is the whole file
    int column = 0;    // 1-based; 0 with no line
    std::string message;
};

// "FILE:LINE:COLUMN: message", or "FILE: message" without a place.
std::string format(const Problem& p);

// Checks the folder options.project with the panel's identity options (resolution, language,
// machine, PLC channel) taking the place of the project's settings, as the panel does.
// A missing folder is one problem naming the folder.
std::vector<Problem> checkProject(const scenario::PanelOptions& options);

// The check a program runs before it starts a panel: the problems go to `err`, one line each, and
// the panel starts all the same (the controls report what fails and go on). False when the project
// folder is missing: then nothing can start.
bool checkAtStart(const scenario::PanelOptions& options, std::ostream& err);

}  // namespace tavoline::check
