// A host application embedding the maintenance display without a window of its own: one panel
// session on a project folder, ticked like the panel's one-second timer, touched like an operator
// would, and read back through the state dump.
//
//   tavoline-host PROJECT [--plc sim|modbus://HOST:PORT]
//
// It requests a maintenance reset of item 5 (display-mode key 2, the item's reset key, OK in the
// footer), lets the simulated PLC take it over, and checks in the dump that the item's remaining
// value went back up to about its interval. Exit status 0 when it does, 1 when not, 2 on a bad command line.
#include <iostream>
#include <string>

#include <tavoline/dump.h>
#include <tavoline/modbus_factory.h>
#include <tavoline/session.h>
#include <tavoline/version.h>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--plc")) {
        std::cerr << "usage: tavoline-host PROJECT [--plc sim|modbus://HOST:PORT]\n";
        return 2;
    }
    namespace scenario = tavoline::scenario;

    scenario::PanelOptions options;
    options.project = argv[1];
    options.plc = argc == 4 ? argv[3] : "sim";
    options.modbus = &tavoline::platform::modbus::openModbusChannel;  // how a Modbus address is opened
    try {
        scenario::Session session(options);
        // A host with a screen shows a modal box here; this one prints and acknowledges it.
        session.host().onMessage = [](const std::string& text) { std::cout << "message: " << text << "\n"; };
        session.create();
        session.show();
        session.tick();

        tavoline::TVL& tvl = session.tvl();
        tavoline::platform::WidgetModel& screen = tvl.model();
        screen.touchCentre(tvl.TasteAnzeige(2));  // display mode 1: the reset keys
        screen.touchCentre(tvl.Tasten(5));        // request the reset of item 5
        const double before = scenario::stateDump(session)["items"][4]["Rest"];
        tvl.Fußzeile().pressKey(10);              // OK: written to the PLC
        for (int second = 0; second < 3; ++second) session.tick();  // the PLC takes it over

        const nlohmann::ordered_json dump = scenario::stateDump(session);
        const auto& item = dump["items"][4];
        const double after = item["Rest"];
        std::cout << "Tavoline " << TAVOLINE_VERSION << " on " << options.project << "\n"
                  << "machine " << dump["control"]["MaschinenNummer"] << ", display mode "
                  << dump["control"]["AnzeigeModus"] << "\n"
                  << "item 5: interval " << item["Intervall"] << ", remaining " << before << " before the reset, "
                  << after << " after it\n";
        for (const auto& m : dump["messages"]) std::cout << "message shown: " << m << "\n";
        session.terminate();
        // The counters run on, so the item is a little below its full interval again.
        const bool takenOver = after > before && item["ResetAngefordert"] == false;
        std::cout << (takenOver ? "the reset was taken over" : "the reset was NOT taken over") << "\n";
        return takenOver ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "tavoline-host: " << e.what() << "\n";
        return 1;
    }
}
