// The window under a PLC that answers every request after 3 s: an OK waits for its answers while
// the event loop keeps running (painting, timers), a touch meanwhile is delivered afterwards, and
// the longest stall of the event loop is measured and printed.
#if __has_include("modbus/modbus_server.h")
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "modbus/modbus_factory.h"
#include "modbus/modbus_server.h"
#include "panel_fixture.h"
#include "support/fault_proxy.h"
#include "support/pending.h"

namespace tavoline::test {
namespace {

void slowChannel(const ProjectCopy& project) {
    std::ifstream in(project.file("project.toml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string t = std::regex_replace(text.str(), std::regex(R"(poll_ms\s*=\s*\d+)"), "poll_ms = 1000");
    t = std::regex_replace(t, std::regex(R"(timeout_ms\s*=\s*\d+)"), "timeout_ms = 5000");
    std::ofstream(project.file("project.toml")) << t;
}

TEST(SlowPlc, TheEventLoopKeepsRunningWhileAnOkWaitsForThePlc) {
    ProjectCopy project;
    slowChannel(project);
    platform::modbus::ModbusServer server(platform::modbus::RegisterMap::standard());
    const int port = server.listen("127.0.0.1", 0);
    std::thread serving([&] { server.run(); });
    FaultProxy proxy(port);
    {
        scenario::PanelOptions o;
        o.project = project.path();
        o.plc = "modbus://127.0.0.1:" + std::to_string(proxy.port());
        o.modbus = &platform::modbus::openModbusChannel;
        o.tickWaitsForPoll = false;
        scenario::Session s(o);
        s.create();
        s.show();
        panel::PanelView view([&] { return &s.tvl().model(); });
        view.show();
        s.plc().setWaiter(view.waiter());
        proxy.slowAnswers(3000);
        pendingInterval(s.tvl(), 4, 750);
        s.tvl().BestaetigungOffen = true;

        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer beat;
        beat.setInterval(10);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        QTimer tick;
        tick.setInterval(1000);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (view.busy()) return;
            s.tick();
            view.refresh();
        });
        bool written = false;
        int paintsWhileBusy = 0;
        QTimer::singleShot(50, [&] {
            s.tvl().Fußzeile_TasteClick(10);
            written = true;
        });
        QTimer::singleShot(1500, [&] {
            EXPECT_TRUE(view.busy());
            view.resetPaintStatistics();
            view.update();
            QTest::mouseClick(&view, Qt::LeftButton, {}, view.centreOf(s.tvl().TasteAnzeige(2)));
        });
        QTimer::singleShot(2500, [&] { paintsWhileBusy = static_cast<int>(view.paintEvents); });
        QEventLoop loop;
        QTimer done;
        done.setInterval(50);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (written && !view.busy() && s.tvl().AnzeigeModus == 1) loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // hang guard
        clock.start();
        beat.start();
        tick.start();
        done.start();
        loop.exec();
        std::printf("longest event-loop stall with a PLC answering after 3 s: %lld ms\n", static_cast<long long>(worst));

        EXPECT_TRUE(written);
        EXPECT_EQ(server.get(56 + 2 * 3 + 1), 7500) << "the interval reached the PLC";
        EXPECT_EQ(server.get(236), 1) << "and the change flag";
        EXPECT_GT(paintsWhileBusy, 0) << "the window painted while the OK waited";
        EXPECT_EQ(s.tvl().AnzeigeModus, 1) << "the touch during the wait was delivered afterwards";
        EXPECT_LT(worst, 1000) << "a window waiting on the network would stall for 3 s per request";
        proxy.slowAnswers(0);
        s.plc().setWaiter({});
    }
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace tavoline::test
#endif
