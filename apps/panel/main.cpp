// tavoline-panel: the operator panel. A Qt window at the panel's resolution hosting one TVL on a
// project folder, touch or mouse driven, with the simulated PLC or a PLC over Modbus TCP.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "check/project_check.h"
#include "journal/journal_db.h"
#include "program.h"
#include "plant/mqtt_plant_link.h"
#include "scenario/script.h"
#include "scenario/session.h"
#include "view/panel_view.h"
#include "view/qt_host.h"
#include "view/screens.h"

#if defined(TAVOLINE_WITH_MODBUS) && __has_include("modbus/modbus_factory.h")
#include "modbus/modbus_factory.h"
#define TAVOLINE_PANEL_MODBUS 1
#endif

namespace {

struct Options {
    tavoline::scenario::PanelOptions panel;
    bool fullscreen = false;
    bool offscreen = false;
    bool realtime = false;
    std::string script;
    std::string screenshot;
    int ticks = -1;
    std::string clock;
};

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool saveImage(const QImage& img, const std::string& file) {
    const QFileInfo info(QString::fromStdString(file));
    QDir().mkpath(info.absolutePath());
    if (!img.save(info.absoluteFilePath(), "PNG")) {
        std::cerr << "tavoline-panel: cannot write '" << file << "'\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavoline;
    Options o;
    o.panel.project = program::defaultProject();
    CLI::App cli{"Tavoline operator panel: the maintenance display on a project folder"};
    program::addVersion(cli);
    cli.add_option("--project", o.panel.project, "Project folder")->capture_default_str();
    cli.add_option_function<int>("--resolution", [&o](const int& v) { o.panel.resolution = v; },
                                 "Panel width in pixels")
        ->check(CLI::IsMember({800, 1024, 1280}));
    cli.add_option_function<std::string>("--language", [&o](const std::string& v) { o.panel.language = v; },
                                         "Language code of the texts (en, de, ar)");
    cli.add_option_function<int>("--machine", [&o](const int& v) { o.panel.machine = v; }, "Machine number")
        ->check(CLI::Range(-32768, 32767));
    cli.add_option_function<int>("--password", [&o](const int& v) { o.panel.password = v; },
                                 "Operator's password level 0..5")
        ->check(CLI::Range(0, 5));
    cli.add_option("--plc", o.panel.plc, "PLC channel: sim or modbus://HOST:PORT");
    cli.add_flag("--fullscreen", o.fullscreen, "Fill the screen (the panel is centred)");
    cli.add_option("--script", o.script, "Run a scenario in the window (screenshot FILE works there)");
    cli.add_flag("--offscreen", o.offscreen, "Render without a display");
    cli.add_option("--screenshot", o.screenshot, "Write a PNG of the screen (with --offscreen: after the ticks)");
    cli.add_option("--ticks", o.ticks, "With --offscreen: timer ticks before the screenshot (default 3)")
        ->check(CLI::NonNegativeNumber);
    cli.add_flag("--realtime", o.realtime, "With --offscreen: the ticks come from the real 1 s timer");
    cli.add_option("--clock", o.clock,
                   "A simulated clock from this UTC time (2027-01-01T00:00:00Z) that advances one second per "
                   "tick, for scenarios; default: the wall clock");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return program::exitStatus(cli, e);
    }

    if (!o.clock.empty()) {
        const auto t = platform::parseIsoTime(o.clock);
        if (!t) {
            std::cerr << "tavoline-panel: --clock must be a UTC time such as 2027-01-01T00:00:00Z, not '" << o.clock << "'\n";
            return 2;
        }
        o.panel.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(*t));
    }

    std::vector<scenario::Command> commands;
    if (!o.script.empty()) {
        std::ifstream f(o.script);
        if (!f) {
            std::cerr << "tavoline-panel: cannot read script '" << o.script << "'\n";
            return 2;
        }
        std::stringstream text;
        text << f.rdbuf();
        try {
            commands = scenario::parseScript(text.str(), true);
        } catch (const scenario::ScriptError& e) {
            std::cerr << o.script << ": " << e.what() << "\n";
            return 2;
        }
    }
    if (!o.offscreen && !haveDisplay() && !std::getenv("QT_QPA_PLATFORM")) {
        std::cerr << "tavoline-panel: no display, rendering offscreen\n";
        o.offscreen = true;
    }
    if (o.offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
    program::ensureQtRuntimeFolder();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavoline"));

#ifdef TAVOLINE_PANEL_MODBUS
    o.panel.modbus = &platform::modbus::openModbusChannel;
#endif
    o.panel.plant = &plant::openMqttPlantLink;
    // A scenario keeps its deterministic "tick waits for the next poll"; the window's tick only
    // reads the process image.
    o.panel.tickWaitsForPoll = !o.script.empty();

    if (!check::checkAtStart(o.panel, std::cerr)) {
        std::cerr << "tavoline-panel: project folder '" << o.panel.project << "' does not exist\n";
        return 2;
    }
    std::unique_ptr<scenario::Session> session;
    try {
        session = std::make_unique<scenario::Session>(o.panel);
    } catch (const std::exception& e) {
        // A setting the panel cannot start with.
        std::cerr << "tavoline-panel: " << e.what() << "\n";
        return 2;
    }
    session->project().onOutside = [](const std::string& m) { std::cerr << "tavoline-panel: " << m << "\n"; };
    panel::QtHost host(session->host());
    session->setHost(&host);
    // The control is torn down while the Qt host is still installed.
    struct TearDown {
        std::unique_ptr<scenario::Session>& s;
        ~TearDown() { s.reset(); }
    } tearDown{session};
    session->create();
    session->show();

    panel::PanelView view([&session] { return session ? &session->tvl().model() : nullptr; });
    view.setRuntime(&session->runtime());
    view.setWindowTitle(QStringLiteral("Tavoline"));
    // A request to the PLC runs while the window keeps painting.
    session->plc().setWaiter(view.waiter());
    struct NoWaiter {
        std::unique_ptr<scenario::Session>& s;
        ~NoWaiter() {
            if (s) s->plc().setWaiter({});
        }
    } noWaiter{session};
    const auto showLink = [&] { view.setDataQuality(session->plc().link().data); };
    showLink();
    view.refresh();
    // The due list and the journal, on the footer keys the project assigns.
    panel::Screens screens(view, *session, panel::readScreenKeys(o.panel.project + "/project.toml"));
    const auto image = [&] {
        if (QWidget* w = screens.currentWidget()) return w->grab().toImage();
        return view.renderImage();
    };

    QTimer timer;
    timer.setInterval(1000);
    int ticked = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (view.busy()) return;  // the tick that waits for the PLC's answer is still running
        session->tick();
        showLink();
        view.refresh();
        screens.refresh();
        ++ticked;
    });
    host.onModal = [&timer](bool open) {
        // No tick runs while the operator reads a message.
        if (open) timer.stop();
        else timer.start();
    };

    const auto shoot = [&](const std::string& file) {
        view.refresh();
        screens.refresh();
        if (!saveImage(image(), file)) throw std::runtime_error("cannot write '" + file + "'");
    };

    if (!o.script.empty()) {
        if (o.fullscreen && !o.offscreen) view.showFullScreen();
        else view.show();
        QCoreApplication::processEvents();
        scenario::RunHooks hooks;
        hooks.screenshot = shoot;
        hooks.afterCommand = [&] {
            view.refresh();
            screens.refresh();
            QCoreApplication::processEvents();
        };
        try {
            scenario::runScript(*session, commands, hooks);
        } catch (const scenario::ScriptError& e) {
            std::cerr << o.script << ": " << e.what() << "\n";
            return 1;
        } catch (const std::exception& e) {
            std::cerr << "tavoline-panel: " << e.what() << "\n";
            return 1;
        }
        for (const auto& m : session->host().messages()) std::cout << "message: " << m << "\n";
        if (o.offscreen) return 0;
        // The panel goes on running where the scenario left it.
    } else if (o.offscreen) {
        const int n = o.ticks < 0 ? 3 : o.ticks;
        // Shown on the offscreen platform, so every tick repaints as on a screen.
        view.show();
        if (o.realtime) {
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (ticked >= n) app.quit();
            });
            if (n > 0) {
                timer.start();
                app.exec();
                timer.stop();
            }
        } else {
            for (int i = 0; i < n; ++i) session->tick();
        }
        view.refresh();
        // Acknowledged at once without a screen; told like `tavoline run` does.
        for (const auto& m : session->host().messages()) std::cout << "message: " << m << "\n";
        if (!o.screenshot.empty()) {
            if (!saveImage(image(), o.screenshot)) return 1;
            std::cout << QFileInfo(QString::fromStdString(o.screenshot)).absoluteFilePath().toStdString() << "\n";
        }
        return 0;
    }

    host.showBoxes(&view);
    if (o.fullscreen) view.showFullScreen();
    else view.show();
    if (!o.screenshot.empty()) {
        // A screenshot of the window as it first shows, then the panel runs on.
        QTimer::singleShot(0, [&] {
            view.refresh();
            saveImage(view.renderImage(), o.screenshot);
        });
    }
    timer.start();
    const int status = app.exec();
    timer.stop();
    session.reset();
    return status;
}
